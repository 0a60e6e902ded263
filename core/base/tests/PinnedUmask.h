// The process's umask for one test, for what new files get.
#pragma once

#include <sys/stat.h>

namespace quorvel::test {

// Sets the umask and puts the previous one back.
struct PinnedUmask {
    explicit PinnedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~PinnedUmask() { ::umask(previous); }
    PinnedUmask(const PinnedUmask&) = delete;
    PinnedUmask& operator=(const PinnedUmask&) = delete;
    mode_t previous;
};

} // namespace quorvel::test
