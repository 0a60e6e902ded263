/*
 * Turns the time since the owner was last shown into an eased value that goes back and forth. An
 * event filter on the owner sets the start time and the running flag; value() computes from them
 * on demand, and the animator is given the flag to ask and the owner's repaint to trigger.
 */
#include "Swing.h"

#include <QEvent>
#include <QWidget>

#include <cmath>

namespace quorvel {
namespace {

// The platform's ease-in-out timing curve.
constexpr double easeX1 = 0.42, easeY1 = 0, easeX2 = 0.58, easeY2 = 1;

} // namespace

Swing::Swing(QWidget* owner, double halfPeriod)
    : QObject(owner), halfPeriod_(halfPeriod),
      animator_(new Animator(
          this, [this] { return running_; }, [owner] { owner->update(); })) {
    owner->installEventFilter(this);
}

// Odd half periods run backwards. With halfPeriod 2 and elapsed 2.5 the phase is 1.25, the cycle 1
// and x 0.25, turned into 0.75 before easing.
double Swing::at(double elapsed, double halfPeriod) {
    // Written as negated comparisons so that NaN gives 0 as well.
    if (!(elapsed > 0) || !(halfPeriod > 0)) return 0;
    const double phase = elapsed / halfPeriod;
    const double cycle = std::floor(phase);
    double x = phase - cycle;
    if (std::fmod(cycle, 2.0) != 0) x = 1 - x; // on the way back
    return solveTimingCurve(easeX1, easeY1, easeX2, easeY2, x);
}

double Swing::value() const {
    return running_ ? at(AnimationClock::shared().now() - start_, halfPeriod_) : 0;
}

bool Swing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        start_ = AnimationClock::shared().now();
        running_ = true;
        animator_->kick();
    } else if (event->type() == QEvent::Hide) {
        running_ = false; // the animator lets the clock go at its next frame
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvel
