/*
 * Supplies the real clock behind the Clock interface: UTC wall time, and timers handed to the
 * caller as owned handles.
 */
#include "quorvel/core/base/Clock.h"

#include "QtTimerHandle.h"

namespace quorvel {
namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay,
                                            std::function<void()> action) override {
        return std::make_unique<QtTimerHandle>(delay, false, std::move(action));
    }
};

} // namespace

Clock& Clock::system() {
    // Built on first use, so a caller running during static initialisation still gets a live
    // object.
    static SystemClock clock;
    return clock;
}

} // namespace quorvel
