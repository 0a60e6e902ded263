/*
 * Draws a small rounded button that holds an icon, words, or an icon followed by words. Which of
 * the three it is depends on whether icon_ is set and text() is empty, and labelSize() and
 * paintEvent() must branch on that alike, or the label sits off centre. A single hover value,
 * moved by stateChanged(), blends the face, border and label colours, and paintEvent() reads it
 * afresh on every paint.
 */
#include "quorvel/kit/IconButton.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {

IconButton::IconButton(QVIcon icon, qreal iconSize, std::optional<qreal> width, QWidget* parent)
    : KitButton(parent), icon_(icon), iconSize_(iconSize), width_(width), hoverMotion_(Theme::hover) {
    setAccessibleName(QVIcons::name(icon));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressTravel(0.5);
}

IconButton::IconButton(const QString& text, std::optional<qreal> width, QWidget* parent)
    : KitButton(parent), width_(width), hoverMotion_(Theme::hover) {
    setText(text);
    setFont(Fonts::font(FontFamily::interface, 12, FontWeight::bold, 0.2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressTravel(0.5);
}

// The delegated constructor names the button after its icon; the visible words replace that name
// here, so the order matters.
IconButton::IconButton(QVIcon icon, qreal iconSize, const QString& text, QWidget* parent)
    : IconButton(icon, iconSize, std::nullopt, parent) {
    setText(text);
    setFont(Fonts::font(FontFamily::interface, 12, FontWeight::bold, 0.2));
    setAccessibleName(text);
}

void IconButton::setIconColor(std::optional<QColor> color) {
    iconColor_ = std::move(color);
    update();
}

void IconButton::setIcon(QVIcon icon) {
    icon_ = icon;
    update();
}

// With a 14 px icon and words 30 wide and 16 high, the label is 44 plus iconTextGap wide and 16
// high.
QSizeF IconButton::labelSize() const {
    if (!icon_) return textSize(font(), text());
    if (text().isEmpty()) return {iconSize_, iconSize_};
    const QSizeF words = textSize(font(), text());
    return {iconSize_ + iconTextGap + words.width(), std::max(iconSize_, words.height())};
}

void IconButton::setFaceColor(std::optional<QColor> color) {
    faceColor_ = std::move(color);
    update();
}

// A colour that was set replaces the hover blend of the face only; the border and the label still
// follow hover_.
QColor IconButton::faceColor() const {
    return faceColor_.value_or(detail::lerp(Theme::card, Theme::alt, hover_.value()));
}

// A given width is taken as it is, without padding, even if the label is wider.
QSize IconButton::sizeHint() const {
    const qreal w = width_ ? *width_ : labelSize().width() + 2 * Theme::Metrics::iconBtnPadH;
    return {qCeil(w), qCeil(Theme::Metrics::iconBtn)};
}

qreal IconButton::focusRingRadius() const {
    return Theme::Metrics::iconBtnRadius + 3;
}

QColor IconButton::labelColor() const {
    return detail::lerp(Theme::muted, Theme::ink, hover_.value());
}

void IconButton::stateChanged() {
    hover_.animateTo(isHovering() ? 1 : 0, hoverMotion_);
    animate();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = hover_.value();
    const QRectF box = rect();
    fillRounded(painter, box, Theme::Metrics::iconBtnRadius, faceColor());
    strokeInside(painter, box, Theme::Metrics::iconBtnRadius, detail::lerp(Theme::line, Theme::muted, h),
                 1.5);
    const QSizeF label = labelSize();
    const QPointF origin((width() - label.width()) / 2, (height() - label.height()) / 2);
    if (!icon_) {
        drawTextLine(painter, origin, font(), labelColor(), text());
        return;
    }
    // Icon and words are each centred on the button's height, not on origin.y(): at height 30, a
    // 14 px icon starts at 8 and words 18 high start at 6.
    paintIcon(painter, *icon_, QRectF(origin.x(), (height() - iconSize_) / 2, iconSize_, iconSize_),
              iconColor_.value_or(labelColor()));
    if (!text().isEmpty()) {
        const QSizeF words = textSize(font(), text());
        drawTextLine(painter, QPointF(origin.x() + iconSize_ + iconTextGap, (height() - words.height()) / 2),
                     font(), labelColor(), text());
    }
}

} // namespace quorvel
