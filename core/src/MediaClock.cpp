#include "quorvel/core/MediaClock.h"

#include <QTimer>

namespace quorvel {
namespace {

class QtRepeatingTimer final : public TimerHandle {
public:
    QtRepeatingTimer(std::chrono::nanoseconds interval, std::function<void()> action) : timer_(new QTimer) {
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(action));
        // Qt timers count whole milliseconds: 1/60 s becomes 17 ms, about 59 ticks a second.
        const auto ms = std::chrono::round<std::chrono::milliseconds>(interval);
        timer_->start(std::max(ms, std::chrono::milliseconds(1)));
    }
    // The timer may be the one whose timeout is running right now, so it is deleted later.
    ~QtRepeatingTimer() override {
        timer_->stop();
        timer_->deleteLater();
    }

private:
    QTimer* timer_;
};

class SteadyMediaClock final : public MediaClock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::nanoseconds interval,
                                                     std::function<void()> action) override {
        return std::make_unique<QtRepeatingTimer>(interval, std::move(action));
    }
};

} // namespace

MediaClock& MediaClock::system() {
    static SteadyMediaClock clock;
    return clock;
}

} // namespace quorvel
