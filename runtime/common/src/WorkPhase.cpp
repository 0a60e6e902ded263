#include "quorvel/runtime/WorkPhase.h"

#include <thread>

#include "CpuRelax.h"

namespace quorvel::runtime {

namespace {
// A few hundred microseconds: more than one step of a decoded token lasts, so a quiet machine never
// gives up the core between steps.
constexpr int kSpinRounds = 20000;
}  // namespace

void WorkPhase::wait() const {
    for (int spin = 0; done_.load(std::memory_order_acquire) < items_; ++spin) {
        if (spin < kSpinRounds) cpuRelax();
        else std::this_thread::yield();
    }
}

}  // namespace quorvel::runtime
