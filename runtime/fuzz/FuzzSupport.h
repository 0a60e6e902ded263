#pragma once
// Shared by every fuzz target: a scratch folder for inputs the readers only take from disk (and for
// what they write), and a check that stops the run (the fuzzer then keeps the input) when a reader
// breaks a promise its callers rely on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// One folder per process, emptied on every call to reset(); removed at exit. It lies a few folders
// below the process's own folder, so that a reader writing where it must not (a name climbing out
// with "..") lands where check() finds it.
class ScratchFolder {
public:
    ScratchFolder() {
        root_ = std::filesystem::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()));
        path_ = root_;
        for (const char* level : fenceLevels) {
            path_ /= level;
            fence_.insert(path_);
        }
        path_ /= "work";
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void reset() const {
        std::filesystem::create_directories(path_);
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path());
    }
    std::string write(const std::string& name, std::string_view bytes) const {
        const auto file = (path_ / name).string();
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }
    std::string path() const { return path_.string(); }

    // Stops the run when anything but the folders around path() exists in the process's folder.
    void check() const;

private:
    static constexpr const char* fenceLevels[] = {"fence-1", "fence-2", "fence-3"};
    std::filesystem::path root_;
    std::filesystem::path path_;
    std::set<std::filesystem::path> fence_;
};

[[noreturn]] inline void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void ScratchFolder::check() const {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path() == path_) {
            it.disable_recursion_pending();
            continue;
        }
        if (!fence_.contains(it->path())) broken("written outside the scratch folder:", it->path().string());
    }
}

} // namespace quorvel::fuzz

// Aborts with the condition's text (and a detail) when it does not hold.
#define QV_FUZZ_CHECK(condition, detail)                                                                     \
    do {                                                                                                     \
        if (!(condition)) ::quorvel::fuzz::broken(#condition, std::string(detail));                          \
    } while (0)
