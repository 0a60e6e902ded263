#include "quorvel/kit/IconButton.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {

IconButton::IconButton(QVIcon icon, qreal iconSize, std::optional<qreal> width, QWidget* parent)
    : KitButton(parent), icon_(icon), iconSize_(iconSize), width_(width) {
    setAccessibleName(QVIcons::name(icon));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressTravel(0.5);
}

IconButton::IconButton(const QString& text, std::optional<qreal> width, QWidget* parent)
    : KitButton(parent), width_(width) {
    setText(text);
    setFont(Fonts::font(FontFamily::interface, 12, FontWeight::bold, 0.2));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressTravel(0.5);
}

void IconButton::setIconColor(std::optional<QColor> color) {
    iconColor_ = std::move(color);
    update();
}

void IconButton::setIcon(QVIcon icon) {
    icon_ = icon;
    update();
}

QSizeF IconButton::labelSize() const {
    if (icon_) return {iconSize_, iconSize_};
    return textSize(font(), text());
}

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
    hover_.animateTo(isHovering() ? 1 : 0, Theme::hover);
    animate();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = hover_.value();
    const QRectF box = rect();
    fillRounded(painter, box, Theme::Metrics::iconBtnRadius, detail::lerp(Theme::card, Theme::alt, h));
    strokeInside(painter, box, Theme::Metrics::iconBtnRadius, detail::lerp(Theme::line, Theme::muted, h),
                 1.5);
    const QSizeF label = labelSize();
    const QPointF origin((width() - label.width()) / 2, (height() - label.height()) / 2);
    if (icon_)
        paintIcon(painter, *icon_, QRectF(origin, label), iconColor_.value_or(labelColor()));
    else
        drawTextLine(painter, origin, font(), labelColor(), text());
}

} // namespace quorvel
