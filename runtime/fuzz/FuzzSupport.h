#pragma once
// Shared by the runtime's fuzz targets: a scratch folder for inputs the readers only take from disk,
// and a check that stops the run (the fuzzer then keeps the input) when a reader breaks a promise
// its callers rely on.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quorvel::fuzz {

// One folder per process, emptied on every call to reset(); removed at exit.
class ScratchFolder {
public:
    ScratchFolder() {
        path_ = std::filesystem::temp_directory_path() / ("qv-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    void reset() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path());
    }
    std::string write(const std::string& name, std::string_view bytes) const {
        const auto file = (path_ / name).string();
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

[[noreturn]] inline void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

} // namespace quorvel::fuzz

// Aborts with the condition's text (and a detail) when it does not hold.
#define QV_FUZZ_CHECK(condition, detail)                                                                     \
    do {                                                                                                     \
        if (!(condition)) ::quorvel::fuzz::broken(#condition, std::string(detail));                          \
    } while (0)
