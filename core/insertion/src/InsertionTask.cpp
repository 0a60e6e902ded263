/*
 * Keeps one pending wait as a timer and its continuation; cancel swaps in a zero-delay timer, so
 * the continuation still runs, only sooner.
 */
#include "quorvel/core/insertion/TextInserter.h"

namespace quorvel {

void InsertionTask::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    if (timer_ && clock_) {
        // Ends the wait from the event loop, not inside the caller's cancel().
        timer_ = clock_->startTimer(std::chrono::milliseconds(0), [this] {
            timer_.reset();
            if (auto then = std::exchange(then_, nullptr)) then();
        });
    }
}

void InsertionTask::wait(Clock& clock, std::chrono::milliseconds delay, std::function<void()> then) {
    clock_ = &clock;
    then_ = std::move(then);
    timer_ = clock.startTimer(cancelled_ ? std::chrono::milliseconds(0) : delay, [this] {
        timer_.reset();
        // then_ is emptied before the call because the continuation may start the next wait, which
        // fills then_ and timer_ again.
        if (auto then = std::exchange(then_, nullptr)) then();
    });
}

} // namespace quorvel
