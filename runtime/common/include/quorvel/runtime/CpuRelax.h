#pragma once
// A hint to the core that this thread is polling, so that a spinning wait costs its sibling little.
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace quorvel::runtime {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Between two looks of a polling wait (`spin` counts the looks so far): spins for the first
// `spinRounds`, while what is awaited is likely to come soon, then gives the core to others.
inline void pollPause(int spin, int spinRounds) {
    if (spin < spinRounds)
        cpuRelax();
    else
        std::this_thread::yield();
}

} // namespace quorvel::runtime
