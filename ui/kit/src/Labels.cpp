#include "quorvel/kit/Labels.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {
namespace {

QFont capsuleFont(const CapsuleLabel::Look& look) {
    return Fonts::font(FontFamily::mono, look.size, FontWeight::bold, look.tracking);
}
QFont kbdFont() {
    return Fonts::font(FontFamily::mono, 10.5, FontWeight::bold);
}

} // namespace

CapsuleLabel::CapsuleLabel(const QString& text, const Look& look, QWidget* parent)
    : QWidget(parent), text_(text), look_(look) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    if (look_.inkShadow) {
        auto* effect = new KitEffect(this);
        effect->setShadow(hardShadow(look_.shadowOffset, Theme::ink, 999));
        setGraphicsEffect(effect);
    }
}

void CapsuleLabel::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize CapsuleLabel::sizeHint() const {
    const QSizeF t = textSize(capsuleFont(look_), text_);
    return {qCeil(look_.lead + t.width() + 2 * look_.padH), qCeil(t.height() + 2 * look_.padV)};
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(rect()), look_.fill);
    drawTextLine(painter, QPointF(look_.padH + look_.lead, look_.padV), capsuleFont(look_), look_.text,
                 text_);
    strokeCapsuleInside(painter, rect(), look_.border.value_or(Theme::ink), look_.borderWidth);
}

DateChip::DateChip(const QString& text, QWidget* parent)
    : CapsuleLabel(text, {1.08, Theme::ink, 2.5, 11, Theme::chipTint, true}, parent) {}

ActiveTag::ActiveTag(const QString& text, QWidget* parent)
    : CapsuleLabel(text, {0.9, Theme::onAccent, 2, 9, Theme::ok, false}, parent) {}

void paintUnevenKbdBorder(QPainter& painter, const QRectF& rect) {
    const qreal r = Theme::Metrics::kbdRadius;
    const qreal heavy = Theme::Metrics::kbdBorderBottom;
    strokeInside(painter, rect, r, Theme::ink, 1.5);
    painter.save();
    painter.setClipRect(QRectF(rect.left(), rect.bottom() - (heavy + 1), rect.width(), heavy + 1));
    strokeInside(painter, rect, r, Theme::ink, heavy);
    painter.restore();
}

KbdChip::KbdChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAccessibleName(text);
}

void KbdChip::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize KbdChip::sizeHint() const {
    const QSizeF t = textSize(kbdFont(), text_);
    return {qCeil(t.width() + 2 * Theme::Metrics::kbdPadH), qCeil(t.height() + 2 * Theme::Metrics::kbdPadV)};
}

void KbdChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), Theme::Metrics::kbdRadius, Theme::yellow);
    const QSizeF t = textSize(kbdFont(), text_);
    drawTextLine(painter, QPointF((width() - t.width()) / 2, (height() - t.height()) / 2), kbdFont(),
                 Theme::ink, text_);
    paintUnevenKbdBorder(painter, rect());
}

} // namespace quorvel
