#include "quorvel/kit/Animation.h"

namespace quorvel {

AnimationClock& AnimationClock::shared() {
    // Lives as long as the process; widgets may read it from their destructors.
    static auto* clock = new AnimationClock();
    return *clock;
}

AnimationClock::AnimationClock() {
    elapsed_.start();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, &AnimationClock::frame);
}

double AnimationClock::now() const {
    return manual_ ? manualNow_ : double(elapsed_.nsecsElapsed()) / 1e9;
}

void AnimationClock::setManual(bool manual) {
    if (manual && !manual_) manualNow_ = now();
    manual_ = manual;
    updateTimer();
}

void AnimationClock::advance(double seconds) {
    if (!manual_) return;
    manualNow_ += seconds;
    emit frame();
}

void AnimationClock::retain() {
    ++holders_;
    updateTimer();
}

void AnimationClock::release() {
    holders_ = std::max(holders_ - 1, 0);
    updateTimer();
}

void AnimationClock::updateTimer() {
    const bool wanted = !manual_ && holders_ > 0;
    if (wanted && !timer_.isActive())
        timer_.start();
    else if (!wanted && timer_.isActive())
        timer_.stop();
}

QColor detail::lerp(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](float x, float y) { return std::clamp(x + (y - x) * float(t), 0.0f, 1.0f); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

Animator::Animator(QObject* owner, std::function<bool()> running, std::function<void()> onFrame)
    : QObject(owner), running_(std::move(running)), onFrame_(std::move(onFrame)) {}

Animator::~Animator() {
    if (retained_) AnimationClock::shared().release();
}

void Animator::kick() {
    onFrame_();
    if (retained_ || !running_()) return;
    retained_ = true;
    AnimationClock::shared().retain();
    connect(&AnimationClock::shared(), &AnimationClock::frame, this, &Animator::tick);
}

void Animator::tick() {
    onFrame_();
    if (running_()) return;
    retained_ = false;
    disconnect(&AnimationClock::shared(), &AnimationClock::frame, this, &Animator::tick);
    AnimationClock::shared().release();
}

} // namespace quorvel
