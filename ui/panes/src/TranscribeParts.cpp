/*
 * Small self-painted widgets that measure and draw their own text or shapes. The size hints of the
 * label and the chips come from the same font and text that their paint code uses, so the two must
 * change together. Where a displayed value can change, the setter drops equal values and then asks
 * for a repaint, and for a new layout if the size depends on it.
 */
#include "TranscribeParts.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, const QFont& font, const QColor& color,
                                     QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void MiddleElidedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    // The size hint follows the text, so the layout has to ask again; the update() after it covers
    // a new text that leaves the size as it was.
    updateGeometry();
    update();
}

QString MiddleElidedLabel::shownText() const {
    // Elided afresh from the full text for the current width, so widening the label brings the
    // middle back. The accessible name keeps the full text.
    return QFontMetricsF(font_).elidedText(text_, Qt::ElideMiddle, width());
}

QSize MiddleElidedLabel::sizeHint() const {
    const QSizeF size = textSize(font_, text_);
    // Rounded up, because a width of 80.2 cut to 80 would elide a text that was promised its full
    // room.
    return {qCeil(size.width()), qCeil(size.height())};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    // The narrowest useful width is that of the ellipsis alone, which lets a layout squeeze a long
    // name instead of widening the pane.
    return {qCeil(textSize(font_, u"…"_s).width()), sizeHint().height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawTextLine(painter, QPointF(0, (height() - QFontMetricsF(font_).height()) / 2), font_, color_,
                 shownText());
}

OutlinedChip::OutlinedChip(const QString& text, Look look, QWidget* parent)
    : QWidget(parent), text_(text), look_(std::move(look)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize OutlinedChip::sizeHint() const {
    const QSizeF size = textSize(look_.font, text_);
    // Padding counts on both sides: with padH 7 and padV 2, a text of 20.3 by 10.2 gives 34.3 by
    // 14.2, rounded up to 35 by 15.
    return {qCeil(size.width() + 2 * look_.padH), qCeil(size.height() + 2 * look_.padV)};
}

void OutlinedChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), look_.radius, Theme::card);
    strokeInside(painter, rect(), look_.radius, Theme::ink, 1.5);
    // Placed by the padding rather than centred, which fits because the Fixed policy holds the
    // chip at its size hint.
    drawTextLine(painter, QPointF(look_.padH, look_.padV), look_.font, Theme::ink, text_);
}

namespace {

// Fetched on each call, so no font is built during static initialisation, before the application
// object exists.
QFont doneFont() {
    return Fonts::font(FontFamily::mono, 9, FontWeight::bold, 0.54);
}
const QString doneMark = u"✓"_s;

} // namespace

DoneChip::DoneChip(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(u"Done"_s);
}

QSize DoneChip::sizeHint() const {
    const QSizeF size = textSize(doneFont(), doneMark);
    // Leaves 8 at each side and 1.5 above and below the mark, before rounding up.
    return {qCeil(size.width() + 16), qCeil(size.height() + 3)};
}

void DoneChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeCapsuleInside(painter, rect(), Theme::ok, 1.5);
    const QSizeF size = textSize(doneFont(), doneMark);
    // Centred from the real size, which also shares out what the rounding added: a mark 7.4 wide
    // in a 24 wide chip starts at 8.3.
    drawTextLine(painter, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), doneFont(),
                 Theme::ok, doneMark);
}

MiniProgressBar::MiniProgressBar(double fraction, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(u"Progress"_s);
}

void MiniProgressBar::setFraction(double fraction) {
    // Clamped before the comparison, so going from 1.2 to 1.5 counts as no change and costs no
    // repaint.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
}

void MiniProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = rect();
    const QPainterPath shape = capsule(bar);
    painter.fillPath(shape, Theme::alt);
    painter.save();
    // The fill is a plain rectangle, cut to the capsule by this clip. At 0.01 it is only 0.84 wide
    // and would otherwise show square corners outside the rounded end.
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, 0, bar.width() * fraction_, bar.height()), Theme::accent);
    // Lifts the clip before the outline is drawn, so its outer edge is not cut, and the outline
    // then covers the edge of the fill.
    painter.restore();
    strokeCapsuleInside(painter, bar, Theme::ink, 1.5);
}

namespace {

QFont deleteFont() {
    return Fonts::font(FontFamily::interface, 12, FontWeight::bold);
}
const QString deleteMark = u"✕"_s;

} // namespace

RowDeleteButton::RowDeleteButton(QWidget* parent) : KitButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(u"Delete this transcript"_s);
    setAccessibleName(u"Delete this transcript"_s);
}

void RowDeleteButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read once, so the face and the colour of the mark agree within one paint.
    const bool hovered = isHovering();
    if (hovered) {
        fillRounded(painter, rect(), 6, Theme::card);
        strokeInside(painter, rect(), 6, Theme::line, 1.5);
    }
    const QSizeF size = textSize(deleteFont(), deleteMark);
    drawTextLine(painter, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), deleteFont(),
                 hovered ? Theme::ink : Theme::muted, deleteMark);
}

} // namespace quorvel
