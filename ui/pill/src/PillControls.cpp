/*
 * Draws the pill's buttons and runs the action each was given when it is clicked. The common base
 * turns hovering into an amount that glides between 0 and 1; the buttons read it in
 * applyAnimation() for scale and shadow and in painting for opacity and colour. The capsule-shaped
 * ones share one painter and take their measures from a look and their colours from fill() and
 * labelColor().
 */
#include "PillControls.h"

#include "PillGlyphs.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {
namespace {

// Used for both measuring and drawing, so the text always fits the size computed for it.
QFont hideFont() {
    return Fonts::font(FontFamily::interface, 9.5, FontWeight::semibold);
}

// Padding counts on both sides and the sum is rounded up, so a fraction of a pixel never cuts the
// text: 40.3 wide with 12 of padding gives 64.3, hence 65.
QSize paddedText(const QFont& font, const QString& text, qreal padV, qreal padH) {
    const QSizeF size = textSize(font, text);
    return {qCeil(size.width() + 2 * padH), qCeil(size.height() + 2 * padV)};
}

void drawCentredText(QPainter& p, const QRectF& rect, const QFont& font, const QColor& color,
                     const QString& text) {
    const QSizeF size = textSize(font, text);
    drawTextLine(
        p,
        QPointF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2),
        font, color, text);
}

} // namespace

PillButton::PillButton(std::function<void()> action, QWidget* parent) : KitButton(parent) {
    // The pill's panel never takes the keyboard focus from the application being dictated into.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is left unconnected, since calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void PillButton::stateChanged() {
    // Only the target changes here, so a pointer that leaves halfway makes the glide turn back
    // from where it is.
    hover_.animateTo(isHovering() ? 1 : 0, Theme::hover);
    animate();
}

LockStopButton::LockStopButton(std::function<void()> action, QWidget* parent)
    : PillButton(std::move(action), parent), breath_(new Swing(this, 0.6)) {
    setToolTip(QStringLiteral("Stop dictation"));
    setAccessibleName(QStringLiteral("Stop dictation"));
    setFixedSize(sizeHint());
}

// The breath lowers the opacity by up to 0.4, and hovering fills in what is missing: at a breath
// of 1 it is 0.6 at rest, 0.8 half hovered and 1 fully hovered, where the breathing no longer
// shows.
double LockStopButton::discOpacity() const {
    const double breathing = 1 - 0.4 * breath_->value();
    return breathing + (1 - breathing) * hoverAmount();
}

void LockStopButton::applyAnimation() {
    effect().setScale(1 + 0.14 * hoverAmount());
}

bool LockStopButton::hitButton(const QPoint& pos) const {
    // Tests the centre of the pixel, hence the half, against the drawn shape: the corners of the
    // widget's rectangle do not click.
    return capsule(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void LockStopButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = rect();
    p.setOpacity(discOpacity());
    p.fillPath(capsule(disc), Theme::bad);
    strokeCapsuleInside(p, disc, Theme::ink, 1.5);
    // Only the disc and its rim breathe; the mark stays at full strength.
    p.setOpacity(1);
    PillGlyphs::paintX(p, disc.adjusted(1, 1, -1, -1), Theme::onAccent);
}

PillCapsuleButton::PillCapsuleButton(const QString& label, Look look, std::function<void()> action,
                                     QWidget* parent)
    : PillButton(std::move(action), parent), look_(std::move(look)) {
    // The text has to be set first, because sizeHint() measures it.
    setText(label);
    setFixedSize(sizeHint());
    // Puts the effect in its resting state before any hover: no shadow offset, a transparent
    // shadow colour and scale 1.
    applyAnimation();
}

QSize PillCapsuleButton::sizeHint() const {
    return paddedText(look_.font, text(), look_.padV, look_.padH);
}

// Shadow offset, shadow opacity and growth all follow the one hover amount and so move together. A
// look that grows to 1.06 is at 1.03 when half hovered.
void PillCapsuleButton::applyAnimation() {
    const double h = hoverAmount();
    QColor ink = Theme::ink;
    ink.setAlphaF(float(h));
    effect().setShadow(hardShadow(look_.shadow * h, ink, height() / 2.0));
    effect().setScale(1 + (look_.grow - 1) * h);
}

bool PillCapsuleButton::hitButton(const QPoint& pos) const {
    return capsule(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = rect();
    p.fillPath(capsule(face), fill());
    strokeCapsuleInside(p, face, Theme::ink, look_.border);
    drawCentredText(p, face, look_.font, labelColor(), text());
}

DictateButton::DictateButton(std::function<void()> action, QWidget* parent)
    : PillCapsuleButton(QStringLiteral("Dictate"),
                        {Fonts::display(12.5, FontWeight::bold), 3, 12, 2, 2, 1.05}, std::move(action),
                        parent) {}

// Slightly translucent at rest, 0.92, and opaque when fully hovered.
QColor DictateButton::fill() const {
    QColor fill = Theme::bad;
    fill.setAlphaF(float(0.92 + 0.08 * hoverAmount()));
    return fill;
}

QColor DictateButton::labelColor() const {
    return Theme::onAccent;
}

HidePillText::HidePillText(std::function<void()> action, QWidget* parent)
    : PillButton(std::move(action), parent) {
    setText(QStringLiteral("hide pill"));
    setToolTip(QStringLiteral("Hide the pill. Turn it back on from the menu bar."));
    setFixedSize(sizeHint());
}

QSize HidePillText::sizeHint() const {
    // Without padding, the widget is just as large as its text, rounded up to whole pixels.
    return paddedText(hideFont(), text(), 0, 0);
}

void HidePillText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawCentredText(p, rect(), hideFont(), detail::lerp(Theme::muted, Theme::ink, hoverAmount()), text());
}

PillChipButton::PillChipButton(const QString& label, bool primary, std::function<void()> action,
                               QWidget* parent)
    : PillCapsuleButton(
          label, {Fonts::font(FontFamily::interface, 11, FontWeight::bold, 0.2), 4, 11, 1.8, 1.5, 1.06},
          std::move(action), parent),
      primary_(primary) {}

// Must be switched together with labelColor(): the label's colour is chosen for the fill it stands
// on.
QColor PillChipButton::fill() const {
    return primary_ ? Theme::accent : Theme::card;
}

QColor PillChipButton::labelColor() const {
    return primary_ ? Theme::onAccent : Theme::ink;
}

} // namespace quorvel
