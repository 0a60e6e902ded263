// Coalesces a burst of changes into one write, `delay` after the last change.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

class DebouncedSaver {
public:
    static constexpr std::chrono::milliseconds defaultDelay{400};

    explicit DebouncedSaver(Clock& clock = Clock::system(), std::chrono::milliseconds delay = defaultDelay);

    // Arranges for the action to run once, `delay` from now, unless another schedule comes first;
    // a pending action that has not run yet never runs. Callers pass an action that writes a
    // snapshot taken when they call, never one that reads the store again.
    void schedule(std::function<void()> action);

    // Runs a pending action at once (for quitting): a change made just before is not lost.
    void flush();

    bool isPending() const { return static_cast<bool>(pending_); }

private:
    void fire();

    Clock& clock_;
    std::chrono::milliseconds delay_;
    std::function<void()> pending_;
    std::unique_ptr<TimerHandle> timer_;
};

} // namespace quorvel
