// Measuring a step in a child process of its own, so that its peak resident size is its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

namespace quorvel::bench {

// This process's resident size now, in MB.
inline double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Runs `step` in a child process; returns its peak resident size in MB (negative when it failed).
inline double inChild(const std::function<bool()>& step) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = step();
        std::fflush(stdout);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ok ? double(usage.ru_maxrss) * 1024.0 / 1e6 : -1.0; // ru_maxrss counts kibibytes
}

inline double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace quorvel::bench
