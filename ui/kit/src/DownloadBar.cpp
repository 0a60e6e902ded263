/*
 * Draws a capsule-shaped progress bar with a caption line under it. A new fraction becomes the
 * animation's target and kicks the animator, which repaints through update(); painting reads the
 * moving value, while the accessible description reads the target. The caption is also the
 * accessible name, so both setters end up in describe().
 */
#include "quorvel/kit/DownloadBar.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <cmath>

namespace quorvel {
namespace {

constexpr qreal gap = 4;

QFont captionFont() {
    return Fonts::font(FontFamily::mono, 9.5, FontWeight::bold);
}

// The finite test comes first because std::clamp hands NaN straight back. So 1.2 becomes 1 and
// -0.1 becomes 0, while NaN and both infinities become 0.
double shown(double fraction) {
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

} // namespace

DownloadBar::DownloadBar(double fraction, const QString& caption, QWidget* parent)
    : QWidget(parent), fraction_(shown(fraction)), caption_(caption),
      animator_(new Animator(
          this, [this] { return fraction_.isRunning(); }, [this] { update(); })) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    describe();
}

void DownloadBar::setFraction(double fraction) {
    fraction_.animateTo(shown(fraction), Motion::linear(0.3));
    animator_->kick();
    describe();
}

void DownloadBar::setCaption(const QString& caption) {
    caption_ = caption;
    describe();
    // The caption can be wider than the bar, so sizeHint() may have changed.
    updateGeometry();
    update();
}

void DownloadBar::describe() {
    setAccessibleName(caption_);
    setAccessibleDescription(QStringLiteral("%1 %").arg(qRound(fraction_.target() * 100)));
}

qreal DownloadBar::fillWidth() const {
    return barWidth * fraction_.value();
}

QSize DownloadBar::sizeHint() const {
    const QSizeF caption = textSize(captionFont(), caption_);
    return {qCeil(std::max(barWidth, caption.width())), qCeil(barHeight + gap + caption.height())};
}

void DownloadBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, barWidth, barHeight);
    painter.save();
    // The clip rounds the fill's ends, which is why both fills can be plain rectangles.
    painter.setClipPath(capsule(bar));
    painter.fillRect(bar, Theme::alt);
    painter.fillRect(QRectF(0, 0, fillWidth(), barHeight), Theme::accent);
    painter.restore();
    strokeCapsuleInside(painter, bar, Theme::ink, 1.5);
    drawTextLine(painter, QPointF(0, barHeight + gap), captionFont(), Theme::muted, caption_);
}

} // namespace quorvel
