// Wall-clock time and one-shot timers behind one interface, so that debounced saves and toasts
// can be driven by a manual clock in tests instead of by sleeping.
#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

// A pending one-shot timer. Destroying the handle cancels it; a handle may be destroyed from
// inside its own callback.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Runs `action` once, `delay` from now, on the thread that owns the clock's timers (the main
    // thread), unless the returned handle is destroyed first.
    virtual std::unique_ptr<TimerHandle> startTimer(std::chrono::milliseconds delay,
                                                    std::function<void()> action) = 0;

    // The real clock: system time and Qt timers on the calling thread's event loop.
    static Clock& system();
};

} // namespace quorvel
