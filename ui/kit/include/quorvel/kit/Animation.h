// Animated values and the clock that moves them.
//
// AnimationClock::shared() is the one time source of every kit animation. It runs on wall time and
// ticks about 60 times a second while some widget has an animation under way; tests and the gallery
// switch it to manual, where time stands still until advance() moves it and delivers one frame, so an
// animation can be checked frame by frame.
//
// Animated<T> is a value that moves from where it is to a new target along a Motion (Motion.h); reading
// it gives its value at the clock's current time. An Animator keeps a widget repainting while any of
// its values moves.
#pragma once

#include "quorvel/kit/Motion.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace quorvel {

class AnimationClock : public QObject {
    Q_OBJECT
public:
    static AnimationClock& shared();

    // Seconds since the clock started (or since manual time began).
    double now() const;

    // Manual time: now() stays put until advance(); no timer runs.
    void setManual(bool manual);
    bool isManual() const { return manual_; }
    // Manual mode only: moves time on by `seconds` and delivers one frame.
    void advance(double seconds);

    // Frames are delivered while at least one holder wants them.
    void retain();
    void release();

signals:
    void frame();

private:
    AnimationClock();
    void updateTimer();

    QElapsedTimer elapsed_;
    QTimer timer_;
    bool manual_ = false;
    double manualNow_ = 0;
    int holders_ = 0;
};

namespace detail {
inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
inline QPointF lerp(QPointF a, QPointF b, double t) {
    return a + (b - a) * t;
}
// Colours blend component by component in sRGB; an overshooting progress is clamped to the components'
// range.
QColor lerp(const QColor& a, const QColor& b, double t);
} // namespace detail

template <class T> class Animated {
public:
    explicit Animated(T value = T()) : from_(value), to_(value) {}

    // Starts moving from the current value to `target`. Setting the target it already has changes
    // nothing (a running animation keeps going).
    void animateTo(const T& target, const Motion& motion) {
        if (target == to_) return;
        from_ = value();
        to_ = target;
        motion_ = motion;
        start_ = AnimationClock::shared().now();
        running_ = true;
    }
    // Jumps to `target` without animating.
    void set(const T& target) {
        from_ = to_ = target;
        running_ = false;
    }
    // Animates when `animate` holds, jumps otherwise.
    void moveTo(const T& target, const Motion& motion, bool animate) {
        if (animate)
            animateTo(target, motion);
        else
            set(target);
    }

    T value() const {
        if (!running_) return to_;
        const double elapsed = AnimationClock::shared().now() - start_;
        if (elapsed >= motion_.duration()) return to_;
        return detail::lerp(from_, to_, motion_.progress(elapsed));
    }
    const T& target() const { return to_; }
    bool isRunning() const {
        return running_ && AnimationClock::shared().now() - start_ < motion_.duration();
    }

private:
    T from_;
    T to_;
    Motion motion_ = Motion::linear(0);
    double start_ = 0;
    bool running_ = false;
};

// Keeps `onFrame` (usually the widget's update()) called on every frame while `running` says some value
// still moves; kick() after starting an animation.
class Animator : public QObject {
public:
    Animator(QObject* owner, std::function<bool()> running, std::function<void()> onFrame);
    ~Animator() override;
    void kick();

private:
    void tick();
    std::function<bool()> running_;
    std::function<void()> onFrame_;
    bool retained_ = false;
};

} // namespace quorvel
