#include "quorvel/runtime/WorkPhase.h"

#include <cstdint>

#include "quorvel/runtime/CpuRelax.h"

namespace quorvel::runtime {

namespace {
// A few hundred microseconds: more than one step of a decoded token lasts, so a quiet machine never
// gives up the core between steps.
constexpr int kSpinRounds = 20000;
} // namespace

void WorkPhase::reset(int items, int shares) {
    shares = shares > 0 ? shares : 1;
    if (shares > capacity_) {
        runs_ = std::make_unique<Run[]>(std::size_t(shares));
        capacity_ = shares;
    }
    items_ = items;
    shares_ = shares;
    for (int s = 0; s < shares; ++s) {
        runs_[std::size_t(s)].next.store(int(std::int64_t(items) * s / shares), std::memory_order_relaxed);
        runs_[std::size_t(s)].end = int(std::int64_t(items) * (s + 1) / shares);
    }
    done_.store(0, std::memory_order_relaxed);
}

WorkPhase::Span WorkPhase::ownRun(int slot) const {
    if (slot < 0 || slot >= shares_) return {0, 0};
    return {int(std::int64_t(items_) * slot / shares_), runs_[std::size_t(slot)].end};
}

int WorkPhase::claim(int slot) {
    for (int k = 0; k < shares_; ++k) {
        Run& run = runs_[std::size_t((slot + k) % shares_)];
        // A plain look first: an exhausted run's line then stays shared instead of bouncing.
        if (run.next.load(std::memory_order_relaxed) >= run.end) continue;
        const int item = run.next.fetch_add(1, std::memory_order_relaxed);
        if (item < run.end) return item;
    }
    return -1;
}

void WorkPhase::wait() const {
    for (int spin = 0; done_.load(std::memory_order_acquire) < items_; ++spin)
        pollPause(spin, kSpinRounds);
}

} // namespace quorvel::runtime
