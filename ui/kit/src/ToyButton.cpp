/*
 * Paints a text button in the colours of its kind, with a hard shadow that follows hovering and
 * pressing. A state change only gives the shadow offset a new target and starts the animation;
 * applyAnimation copies the offset's current value into the effect, while paintEvent draws the
 * face, border and label.
 */
#include "quorvel/kit/ToyButton.h"

#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {
namespace {

QFont labelFont() {
    return Fonts::font(FontFamily::display, 12.5, FontWeight::bold, 0.2);
}

} // namespace

ToyButtonColors ToyButtonColors::of(ToyButtonKind kind) {
    switch (kind) {
    case ToyButtonKind::primary:
        return {Theme::accent, Theme::onAccent};
    case ToyButtonKind::lite:
        return {Theme::card, Theme::ink};
    case ToyButtonKind::danger:
        return {Theme::bad, Theme::onAccent};
    case ToyButtonKind::yellow:
        return {Theme::yellow, Theme::ink};
    }
    // Reached only by a value that is none of the enumerators; it looks like the lite kind.
    return {Theme::card, Theme::ink};
}

ToyButton::ToyButton(const QString& text, ToyButtonKind kind, QWidget* parent)
    : KitButton(parent), kind_(kind), shadow_(Theme::Metrics::btnShadow) {
    setText(text);
    setFont(labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPressTravel(1);
    // Gives the effect its resting shadow before any state has changed.
    applyAnimation();
}

void ToyButton::setKind(ToyButtonKind kind) {
    kind_ = kind;
    // The kind affects colours but not the size, so a repaint is enough.
    update();
}

qreal ToyButton::naturalWidth() const {
    return textSize(labelFont(), text()).width() + 2 * Theme::Metrics::btnPadH;
}

QSize ToyButton::sizeHint() const {
    return {qCeil(naturalWidth()),
            qCeil(textSize(labelFont(), text()).height() + 2 * Theme::Metrics::btnPadV)};
}

qreal ToyButton::focusRingRadius() const {
    return Theme::Metrics::btnRadius + 3;
}

void ToyButton::stateChanged() {
    // Pressed wins over hovered. Changes that follow the press spring with `press`, those that follow
    // the pointer ease with `hover`.
    const bool down = isDown();
    const qreal offset = down           ? 1.5
                         : isHovering() ? Theme::Metrics::btnShadowHover
                                        : Theme::Metrics::btnShadow;
    // Compares with the state at the last call, so a release over the button still springs
    // although its target is the hover offset. wasDown_ must therefore be updated only after this
    // line.
    const Motion& motion = down != wasDown_ ? Theme::press : Theme::hover;
    shadow_.animateTo(offset, motion);
    wasDown_ = down;
    animate();
}

void ToyButton::applyAnimation() {
    effect().setShadow(hardShadow(shadow_.value(), Theme::ink, Theme::Metrics::btnRadius));
}

void ToyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ToyButtonColors colors = ToyButtonColors::of(kind_);
    const QRectF face = rect();
    fillRounded(painter, face, Theme::Metrics::btnRadius, colors.face);
    strokeInside(painter, face, Theme::Metrics::btnRadius, Theme::ink, 1.5);
    const QFont font = labelFont();
    const QSizeF text = textSize(font, this->text());
    // Centred in the actual size, which a layout may have made larger than the hint.
    drawTextLine(painter, QPointF((width() - text.width()) / 2, (height() - text.height()) / 2), font,
                 colors.label, this->text());
}

} // namespace quorvel
