// A clock that only moves when a test advances it; due timers fire in order as it passes them.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace quorvel::test {

// Keeps time as a plain value and holds timers in a list that advance works through. Each timer
// shares an alive flag with its handle, so destroying the handle cancels the timer.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 4), QTime(12, 0), QTimeZone::utc()))
        : now_(std::move(start)) {}

    QDateTime now() const override { return now_; }

    std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay,
                                            std::function<void()> action) override {
        auto alive = std::make_shared<bool>(true);
        timers_.push_back({now_.addMSecs(delay.count()), nextSeq_++, std::move(action), alive});
        return std::make_unique<Handle>(alive);
    }

    void advance(std::chrono::milliseconds by) {
        const QDateTime end = now_.addMSecs(by.count());
        for (;;) {
            // Repeated each round because an action may have cancelled other timers.
            std::erase_if(timers_, [](const Pending& p) { return !*p.alive; });
            auto due =
                std::min_element(timers_.begin(), timers_.end(), [](const Pending& a, const Pending& b) {
                    // Timers due at the same moment fire in the order they were started.
                    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
                });
            if (due == timers_.end() || due->due > end) break;
            // Taken out of the list before it runs, because the action may start a timer and so
            // reallocate timers_.
            Pending fired = std::move(*due);
            timers_.erase(due);
            // The action sees its own due time. A 30 ms timer that restarts itself fires at 30, 60
            // and 90 within one advance of 100.
            now_ = fired.due;
            *fired.alive = false;
            fired.action();
        }
        now_ = end;
    }

    // Fires nothing; overdue timers wait for the next advance.
    void set(QDateTime now) { now_ = std::move(now); }
    std::size_t pendingTimers() const {
        return std::count_if(timers_.begin(), timers_.end(), [](const Pending& p) { return *p.alive; });
    }

private:
    struct Handle final : TimerHandle {
        explicit Handle(std::shared_ptr<bool> a) : alive(std::move(a)) {}
        ~Handle() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    struct Pending {
        QDateTime due;
        quint64 seq;
        std::function<void()> action;
        std::shared_ptr<bool> alive;
    };

    QDateTime now_;
    quint64 nextSeq_ = 0;
    std::vector<Pending> timers_;
};

} // namespace quorvel::test
