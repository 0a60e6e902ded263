/*
 * Paints a key cap and makes it breathe through a graphics effect. Being shown notes the start
 * time and kicks the animator; its step works the scale out from the time elapsed and passes it to
 * the effect. Hiding clears pulsing_, the flag the animator's condition reads, and resets the
 * scale.
 */
#include "ListeningKbdChip.h"

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <cmath>

namespace quorvel {
namespace {

QFont chipFont() {
    return Fonts::font(FontFamily::mono, 10.5, FontWeight::bold);
}

constexpr Motion easeInOut = Motion::curve(0.42, 0, 0.58, 1, ListeningKbdChip::halfCycle);

} // namespace

ListeningKbdChip::ListeningKbdChip(QWidget* parent)
    : QWidget(parent), effect_(new KitEffect(this)), animator_(new Animator(
                                                         this, [this] { return pulsing_; },
                                                         [this] {
                                                             effect_->setScale(scale());
                                                             update();
                                                         })) {
    setGraphicsEffect(effect_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The words are painted, not held by a label, so a screen reader needs them as the name.
    setAccessibleName(text());
}

QString ListeningKbdChip::text() {
    return QStringLiteral("press a key\u2026");
}

qreal ListeningKbdChip::scaleAt(double seconds) {
    // Out and back, repeating: each half-cycle eases in and out.
    const double cycle = std::fmod(std::max(0.0, seconds), 2 * halfCycle);
    // Folds the second half back onto the first: at 0.75 s, t is 1 - 0.75 = 0.25, as at 0.25 s.
    // That is halfway through the symmetric ease, so the scale is 1.06 both times.
    const double t = cycle < halfCycle ? cycle : 2 * halfCycle - cycle;
    return 1 + (pulseScale - 1) * easeInOut.progress(t);
}

qreal ListeningKbdChip::scale() const {
    return pulsing_ ? scaleAt(AnimationClock::shared().now() - since_) : 1;
}

QSize ListeningKbdChip::sizeHint() const {
    const QSizeF t = textSize(chipFont(), text());
    // The unscaled size, rounded up so the text is not cut; the breathing does not enter the
    // layout.
    return {qCeil(t.width() + 2 * Theme::Metrics::kbdPadH), qCeil(t.height() + 2 * Theme::Metrics::kbdPadV)};
}

void ListeningKbdChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 6, Theme::yellow);
    strokeInside(painter, rect(), 6, Theme::ink, 1.5);
    drawTextLine(painter, QPointF(Theme::Metrics::kbdPadH, Theme::Metrics::kbdPadV), chipFont(), Theme::ink,
                 text());
}

void ListeningKbdChip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A further show event while pulsing keeps since_, so the breathing does not jump back to its
    // start.
    if (pulsing_) return;
    pulsing_ = true;
    since_ = AnimationClock::shared().now();
    animator_->kick();
}

void ListeningKbdChip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pulsing_ = false;
    // Set directly, so the chip is at full size when it is next shown.
    effect_->setScale(1);
}

} // namespace quorvel
