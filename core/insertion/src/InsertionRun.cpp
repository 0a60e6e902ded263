/*
 * Ends a run and drives its polling: poll rechecks a condition between task waits, and finish
 * takes the run out of its owner before reporting.
 */
#include "InsertionRun.h"

namespace quorvel::detail {
void InsertionRuns::remove(InsertionRun* run) {
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        if (it->get() == run) {
            // The run may be the caller: keep it alive until the call returns.
            std::shared_ptr<InsertionRun> keep = *it;
            runs_.erase(it);
            return;
        }
    }
}

void InsertionRun::finish(InsertionResult result) {
    // Emptying done_ first means a repeated finish reports nothing; self keeps the run alive once
    // remove drops the owner's reference.
    auto done = std::exchange(done_, nullptr);
    std::shared_ptr<InsertionRun> self = shared_from_this();
    owner_.remove(this);
    if (done) done(result);
}

void InsertionRun::poll(std::function<bool()> ready, std::chrono::milliseconds period, int pollsLeft,
                        std::function<void()> step) {
    // ready is not asked once the polls are used up or the task is cancelled, so step cannot
    // assume it held.
    if (pollsLeft <= 0 || task->isCancelled() || ready()) {
        step();
        return;
    }
    std::weak_ptr<InsertionRun> weak = weak_from_this();
    task->wait(services.clock, period,
               [weak, ready = std::move(ready), period, pollsLeft, step = std::move(step)]() mutable {
                   if (auto run = weak.lock())
                       run->poll(std::move(ready), period, pollsLeft - 1, std::move(step));
               });
}

} // namespace quorvel::detail
