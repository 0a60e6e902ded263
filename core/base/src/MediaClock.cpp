/*
 * Supplies the real media clock: monotonic time in seconds, and repeating Qt timers that run until
 * their handle is destroyed. The timers need an event loop in the thread that starts them.
 */
#include "quorvel/core/base/MediaClock.h"

#include "QtTimerHandle.h"

#include <algorithm>

namespace quorvel {
namespace {

class SteadyMediaClock final : public MediaClock {
public:
    double now() const override {
        // The starting point is arbitrary, so only differences between two readings mean anything.
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::nanoseconds interval,
                                                     std::function<void()> action) override {
        // Qt timers count whole milliseconds: 1/60 s becomes 17 ms, about 59 ticks a second.
        const auto ms =
            std::max(std::chrono::round<std::chrono::milliseconds>(interval), std::chrono::milliseconds(1));
        return std::make_unique<QtTimerHandle>(ms, true, std::move(action));
    }
};

} // namespace

MediaClock& MediaClock::system() {
    // Built on the first call and shared by all callers.
    static SteadyMediaClock clock;
    return clock;
}

} // namespace quorvel
