#pragma once
// Waiting inside a pool job for items other threads have claimed before: jobs whose items are
// claimed in order from one counter, each depending only on items before it, so that the items
// waited for are held by running threads and the wait ends.
#include <atomic>

#include "quorvel/runtime/CpuRelax.h"

namespace quorvel::lm {

// Until `counter` has reached `count` (release by the items that count, acquire here). Spins for about
// as long as an item usually takes, then yields the core so that a busy machine's other threads can
// run.
inline void awaitCount(const std::atomic<int>& counter, int count) {
    constexpr int kSpinRounds = 4000;
    for (int spin = 0; counter.load(std::memory_order_acquire) < count; ++spin)
        runtime::pollPause(spin, kSpinRounds);
}

// Until `flag` is set.
inline void awaitSet(const std::atomic<int>& flag) {
    awaitCount(flag, 1);
}

} // namespace quorvel::lm
