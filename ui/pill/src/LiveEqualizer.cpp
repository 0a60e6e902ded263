/*
 * Turns a microphone level into a row of bars and paints them. setLevel() only gives the glide in
 * shown_ a new target; each repaint asks heights() for the glided level and the shared clock's
 * time, and barHeight() combines both with the per-bar tables. The animator's condition is the
 * widget's visibility, so showEvent() has to kick it.
 */
#include "LiveEqualizer.h"

#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {
namespace {

// By bar, left to right: the row's shape, how strongly each bar follows the level, the wobble's phase.
constexpr std::array<double, LiveEqualizer::maxBars> profile{0.45, 0.7, 0.92, 1.0, 0.92, 0.62, 0.42};
constexpr std::array<double, LiveEqualizer::maxBars> drive{0.55, 0.75, 0.95, 1.0, 0.9, 0.7, 0.5};
// Steps of 0.9 against the wobble's 9 radians per second put neighbouring bars 0.1 s apart.
constexpr std::array<double, LiveEqualizer::maxBars> phase{0.0, 0.9, 1.8, 2.7, 3.6, 4.5, 5.4};

// The platform's ease-out over 0.06 s.
constexpr Motion glide = Motion::curve(0, 0, 0.58, 1, 0.06);

} // namespace

LiveEqualizer::LiveEqualizer(int bars, qreal barWidth, qreal gap, qreal floorH, qreal capH, QWidget* parent)
    : QWidget(parent), bars_(std::clamp(bars, 0, maxBars)), barWidth_(barWidth), gap_(gap), floorH_(floorH),
      capH_(capH), animator_(new Animator(
                       this, [this] { return isVisible(); }, [this] { update(); })) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

qreal LiveEqualizer::barHeight(int bar, double level, double t, qreal floorH, qreal capH) {
    const std::size_t i = std::size_t(std::clamp(bar, 0, maxBars - 1));
    const double clamped = std::isnan(level) || level < 0 ? 0.0 : std::min(level, 1.0);
    const double f = std::sqrt(clamped);
    // The square root lifts quiet levels: 0.25 gives f = 0.5. At level 1 the middle bar of a 2 to
    // 16 row would swing between 13.48 and 18.52, so the clamp below cuts its crests at 16.
    const double raw =
        floorH + (capH - floorH) * profile[i] * f * drive[i] * (1 + 0.18 * f * std::sin(9 * t + phase[i]));
    return std::clamp(raw, double(floorH), double(capH));
}

void LiveEqualizer::setLevel(float level) {
    level_ = level;
    // A NaN would poison the glide; it draws as silence anyway.
    shown_.animateTo(std::isnan(level) ? 0.0 : double(level), glide);
}

std::vector<qreal> LiveEqualizer::heights() const {
    // One time for the whole row, so that the bars' phases stay in step.
    const double t = AnimationClock::shared().now();
    std::vector<qreal> out;
    for (int i = 0; i < bars_; ++i)
        out.push_back(barHeight(i, shown_.value(), t, floorH_, capH_));
    return out;
}

QSize LiveEqualizer::sizeHint() const {
    // Seven bars of 4.2 with gaps of 3 need 47.4, hence 48 pixels; the max keeps an empty row from
    // counting a negative gap.
    const qreal width = bars_ * barWidth_ + std::max(bars_ - 1, 0) * gap_;
    return {qCeil(width), qCeil(capH_)};
}

void LiveEqualizer::showEvent(QShowEvent* event) {
    animator_->kick();
    QWidget::showEvent(event);
}

void LiveEqualizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const std::vector<qreal> h = heights();
    // The row's own width may round up to whole pixels: centre it.
    const qreal rowWidth = bars_ * barWidth_ + std::max(bars_ - 1, 0) * gap_;
    qreal x = (width() - rowWidth) / 2;
    for (const qreal barH : h) {
        p.fillPath(capsule(QRectF(x, (height() - barH) / 2, barWidth_, barH)), Theme::accent);
        x += barWidth_ + gap_;
    }
}

} // namespace quorvel
