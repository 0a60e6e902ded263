// A monotonic clock in seconds with repeating timers: what the level meters step by. Behind an
// interface so that tests drive the meters tick by tick.
#pragma once

#include "quorvel/core/base/Clock.h"

#include <QPointer>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace quorvel {

class MediaClock {
public:
    virtual ~MediaClock() = default;
    // Seconds since an arbitrary start; never goes back.
    virtual double now() const = 0;
    // Runs `action` every `interval` on the calling thread's event loop until the handle is destroyed;
    // a handle may be destroyed from inside its own action.
    virtual std::unique_ptr<TimerHandle> startRepeatingTimer(std::chrono::nanoseconds interval,
                                                             std::function<void()> action) = 0;

    // The real one: the steady clock and precise Qt timers.
    static MediaClock& system();
};

// Calls `tick` on `owner` every `seconds` while the handle lives; a firing after the owner is gone
// does nothing.
template <typename Owner>
std::unique_ptr<TimerHandle> startTicking(MediaClock& clock, double seconds, Owner* owner,
                                          void (Owner::*tick)()) {
    return clock.startRepeatingTimer(std::chrono::nanoseconds(std::llround(seconds * 1e9)),
                                     [self = QPointer<Owner>(owner), tick] {
                                         if (self) (self.data()->*tick)();
                                     });
}

} // namespace quorvel
