#include "InsertionRun.h"

namespace quorvel::detail {
namespace {
constexpr std::chrono::milliseconds modifierPollPeriod{20};
constexpr int maxModifierPolls = 50; // one second
} // namespace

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
    auto done = std::exchange(done_, nullptr);
    std::shared_ptr<InsertionRun> self = shared_from_this();
    owner_.remove(this);
    if (done) done(result);
}

void InsertionRun::pollModifiers(std::function<void()> step) {
    if (!services.keys.modifiersHeld() || modifierPolls_ >= maxModifierPolls || task->isCancelled()) {
        step();
        return;
    }
    ++modifierPolls_;
    std::weak_ptr<InsertionRun> weak = weak_from_this();
    task->wait(services.clock, modifierPollPeriod, [weak, step = std::move(step)]() mutable {
        if (auto run = weak.lock()) run->pollModifiers(std::move(step));
    });
}

} // namespace quorvel::detail
