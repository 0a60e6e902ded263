// A media clock that only moves when a test advances it; repeating timers fire at their due times.
#pragma once

#include "quorvel/core/base/MediaClock.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quorvel::test {

class ManualMediaClock final : public MediaClock {
public:
    double now() const override { return now_; }

    std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::nanoseconds interval,
                                                     std::function<void()> action) override {
        const double seconds = std::chrono::duration<double>(interval).count();
        auto timer = std::make_shared<Timer>(Timer{now_ + seconds, seconds, std::move(action), true});
        timers_.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    // Moves time forward by `seconds`, firing every timer as its due time passes.
    void advance(double seconds) {
        const double end = now_ + seconds;
        for (;;) {
            std::erase_if(timers_, [](const auto& t) { return !t->alive; });
            auto due = std::min_element(timers_.begin(), timers_.end(),
                                        [](const auto& a, const auto& b) { return a->due < b->due; });
            // Within a microsecond counts as due: intervals arrive as whole nanoseconds.
            if (due == timers_.end() || (*due)->due > end + 1e-6) break;
            auto timer = *due;
            now_ = std::max(now_, timer->due);
            timer->due += timer->interval;
            timer->action();
        }
        now_ = end;
    }

    // Moves time forward without firing anything, as a busy main thread would; the next advance()
    // fires each overdue timer once, as Qt does, and keeps its rhythm from then on.
    void stall(double seconds) {
        now_ += seconds;
        for (auto& t : timers_) {
            if (t->due < now_) t->due = now_;
        }
    }

    // Advances by `count` timer periods of `interval` seconds.
    void tick(double interval, int count = 1) {
        for (int i = 0; i < count; ++i)
            advance(interval);
    }

    std::size_t liveTimers() const {
        return std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->alive; });
    }

private:
    struct Timer {
        double due;
        double interval;
        std::function<void()> action;
        bool alive;
    };
    struct Handle final : TimerHandle {
        explicit Handle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        ~Handle() override { timer->alive = false; }
        std::shared_ptr<Timer> timer;
    };

    double now_ = 1000.0;
    std::vector<std::shared_ptr<Timer>> timers_;
};

} // namespace quorvel::test
