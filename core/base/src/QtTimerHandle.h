// A Qt timer behind a TimerHandle: the real clocks' timers, one-shot or repeating.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <QTimer>

#include <chrono>
#include <functional>

namespace quorvel {

class QtTimerHandle final : public TimerHandle {
public:
    QtTimerHandle(std::chrono::milliseconds interval, bool repeating, std::function<void()> action)
        : timer_(new QTimer) {
        timer_->setSingleShot(!repeating);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(action));
        timer_->start(interval);
    }
    // The timer may be the one whose timeout is running right now, so it is deleted later.
    ~QtTimerHandle() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

} // namespace quorvel
