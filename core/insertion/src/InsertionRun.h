// The running state of one insertion, shared by the inserters: its services, task and completion,
// kept alive by the inserter that started it until it completes, and reached from its waits only
// weakly, so that an inserter destroyed mid-way drops its runs and their waits.
#pragma once

#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/insertion/TextInserter.h"

#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace quorvel::detail {

class InsertionRun;

class InsertionRuns {
public:
    void add(std::shared_ptr<InsertionRun> run) { runs_.insert(std::move(run)); }
    void remove(InsertionRun* run);

private:
    std::set<std::shared_ptr<InsertionRun>> runs_;
};

class InsertionRun : public std::enable_shared_from_this<InsertionRun> {
public:
    InsertionRun(InsertionRuns& owner, InsertionServices services, std::shared_ptr<InsertionTask> task,
                 InsertionDone done)
        : services(services), task(std::move(task)), owner_(owner), done_(std::move(done)) {}
    virtual ~InsertionRun() = default;

    // Calls the completion once and lets the run go.
    void finish(InsertionResult result);

    // Runs `step` on this run after the delay, unless the run is gone by then.
    template <class Run> void after(std::chrono::milliseconds delay, void (Run::*step)()) {
        std::weak_ptr<InsertionRun> weak = weak_from_this();
        task->wait(services.clock, delay, [weak, step] {
            if (auto run = weak.lock()) (static_cast<Run*>(run.get())->*step)();
        });
    }
    // Runs `step` as soon as `ready` holds, looking again every `period`, after `polls` such waits
    // at most, or straight away when the task is cancelled.
    template <class Run>
    void when(std::function<bool()> ready, std::chrono::milliseconds period, int polls, void (Run::*step)()) {
        poll(std::move(ready), period, polls, [this, step] { (static_cast<Run*>(this)->*step)(); });
    }
    // Runs `step` as soon as the user holds no modifier key, or after `polls` looks (a second by
    // default): keys sent while one is held would combine with it (Ctrl held while typing fires
    // shortcuts).
    template <class Run> void afterModifiersReleased(void (Run::*step)(), int polls = maxModifierPolls) {
        when([this] { return !services.keys.modifiersHeld(); }, modifierPollPeriod, polls, step);
    }
    static constexpr int untilModifiersReleased = std::numeric_limits<int>::max();
    // Runs `step` once the desktop's word on the focused window is current (at once where it is read
    // directly, or straight away when the task is cancelled): a late word neither confirms the window
    // nor says it moved. A desktop that has said nothing new for TextInserter::windowWordTimeout
    // confirms nothing: `unconfirmed` runs instead, so that a silent compositor cannot hold up this
    // insertion and every one queued behind it.
    template <class Run> void afterWindowKnown(void (Run::*step)(), void (Run::*unconfirmed)()) {
        const QDateTime giveUp =
            services.clock.now().addMSecs(std::chrono::milliseconds(TextInserter::windowWordTimeout).count());
        auto known = std::make_shared<bool>(false);
        poll(
            [this, known, giveUp] {
                *known = !services.frontmost.focusedWindowLate();
                return *known || services.clock.now() >= giveUp;
            },
            windowPollPeriod, std::numeric_limits<int>::max(),
            [this, known, step, unconfirmed] {
                Run* run = static_cast<Run*>(this);
                (run->*(*known || task->isCancelled() ? step : unconfirmed))();
            });
    }

    InsertionServices services;
    std::shared_ptr<InsertionTask> task;

private:
    static constexpr std::chrono::milliseconds modifierPollPeriod{20};
    static constexpr int maxModifierPolls = 50; // one second
    static constexpr std::chrono::milliseconds windowPollPeriod{5};

    void poll(std::function<bool()> ready, std::chrono::milliseconds period, int pollsLeft,
              std::function<void()> step);

    InsertionRuns& owner_;
    InsertionDone done_;
};

} // namespace quorvel::detail
