/*
 * Delays an action and keeps only the latest one: each schedule() replaces the pending action and
 * starts the delay anew, while flush() runs it at once.
 */
#include "quorvel/core/base/DebouncedSaver.h"

namespace quorvel {

DebouncedSaver::DebouncedSaver(Clock& clock, std::chrono::milliseconds delay)
    : clock_(clock), delay_(delay) {}

void DebouncedSaver::schedule(std::function<void()> action) {
    timer_.reset();
    pending_ = std::move(action);
    timer_ = clock_.startTimer(delay_, [this] { fire(); });
}

void DebouncedSaver::flush() {
    timer_.reset();
    fire();
}

void DebouncedSaver::fire() {
    // Taken out first: the action may schedule again.
    auto action = std::move(pending_);
    // A moved-from std::function may still hold its target; clearing it keeps a later flush() from
    // running the action twice.
    pending_ = nullptr;
    if (action) action();
}

} // namespace quorvel
