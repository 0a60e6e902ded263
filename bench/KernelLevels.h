#pragma once
// The kernel level a benchmark runs at (quorvel/runtime/KernelLevel.h), from its command line:
//   --level NAME   that level: scalar, avx2, avx2-vnni or avx512 (as QV_KERNEL_LEVEL=NAME does);
//   --level A,B    those levels in turn, each in a process of its own;
//   --level all    every level this processor has, lowest first;
//   --rounds N     the levels N times over, interleaved, so that the machine's other work moves every
//                  level's figures alike (compare a level's figures with the top level's of the same round).
// Without --level a benchmark runs at the level QV_KERNEL_LEVEL or the processor gives, or at every level
// where it says so. Each process prints the level it runs at before its figures.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/runtime/CommandLine.h"
#include "quorvel/runtime/KernelLevel.h"

namespace quorvel::bench {

// The level this process runs at, for a figure's line.
inline const char* levelName() {
    return runtime::kernelLevelName(runtime::kernelLevel());
}

// Takes --level and --rounds out of argv (the rest stays, in order). Returns nothing when this process
// is to run the benchmark itself, at the level it then prints; else runs the levels' processes and
// returns the exit code for main (2 for a bad argument).
inline std::optional<int> runLevels(int& argc, char** argv, bool everyLevelByDefault) {
    using runtime::KernelLevel;
    std::vector<char*> rest = {argv[0]};
    std::optional<std::string> asked;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc) {
            asked = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            const auto count = runtime::parseCount(argv[++i], 1, 100);
            if (!count) return std::fprintf(stderr, "--rounds takes a count from 1 to 100\n"), 2;
            rounds = *count;
        } else {
            rest.push_back(argv[i]);
        }
    }
    argc = int(rest.size());
    std::copy(rest.begin(), rest.end(), argv);
    argv[argc] = nullptr;

    const unsigned available = runtime::processorKernelLevels();
    const KernelLevel top = runtime::processorKernelLevel();
    std::vector<KernelLevel> levels;
    if (asked == "all" || (!asked && everyLevelByDefault && !std::getenv("QV_KERNEL_LEVEL"))) {
        for (const KernelLevel level : runtime::kKernelLevels)
            if (available & (1u << int(level))) levels.push_back(level);
    } else if (asked) {
        for (std::size_t at = 0; at <= asked->size();) {
            const std::size_t comma = std::min(asked->find(',', at), asked->size());
            const std::string name = asked->substr(at, comma - at);
            at = comma + 1;
            const auto level = runtime::parseKernelLevel(name);
            if (!level)
                return std::fprintf(stderr,
                                    "--level takes scalar, avx2, avx2-vnni, avx512, a list of them or all\n"),
                       2;
            if (!(available & (1u << int(*level))))
                return std::fprintf(stderr, "this processor has no %s kernel level (its own is %s)\n",
                                    name.c_str(), runtime::kernelLevelName(top)),
                       2;
            levels.push_back(*level);
        }
    } else if (runtime::requestedKernelLevel().unknown) {
        return std::fprintf(stderr, "QV_KERNEL_LEVEL takes scalar, avx2, avx2-vnni or avx512\n"), 2;
    }

    if (levels.size() <= 1 && rounds == 1) {
        // Before the first kernel reads the level.
        if (!levels.empty()) setenv("QV_KERNEL_LEVEL", runtime::kernelLevelName(levels[0]), 1);
        std::printf("kernel level: %s (this processor's: %s)\n", levelName(), runtime::kernelLevelName(top));
        std::fflush(stdout);
        return std::nullopt;
    }
    if (levels.empty()) levels.push_back(runtime::kernelLevel());
    for (int round = 1; round <= rounds; ++round)
        for (const KernelLevel level : levels) {
            std::printf("=== round %d of %d, kernel level %s\n", round, rounds,
                        runtime::kernelLevelName(level));
            std::fflush(stdout);
            std::vector<char*> args(argv, argv + argc);
            std::string flag = "--level", name = runtime::kernelLevelName(level);
            args.push_back(flag.data());
            args.push_back(name.data());
            args.push_back(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                execv("/proc/self/exe", args.data());
                std::perror("exec");
                _exit(127);
            }
            int status = 0;
            if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                return std::fprintf(stderr, "the %s run failed\n", name.c_str()), 1;
        }
    return 0;
}

} // namespace quorvel::bench
