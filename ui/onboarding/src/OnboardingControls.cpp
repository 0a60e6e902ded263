/*
 * Paints the flow's bars, cards, check mark and key cap with QPainter and drives their animations.
 * Card shapes and capsule tracks each go through one shared painting function, so borders and
 * corners match between controls. Setters store a value and ask for a repaint, or give an animated
 * value a new target and let its frames repaint. Card shadows and the sticker's tilt sit in the
 * widget's KitEffect, outside paintEvent. In a pick card one animated number drives fill, shadow
 * and check box together.
 */
#include "OnboardingControls.h"

#include "quorvel/kit/Decoration.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// std::clamp would pass NaN through, so any non-finite value, +infinity included, becomes 0 first;
// 1.4 becomes 1.
double clamped(double fraction) {
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

// A capsule track of `rect` filled to `fraction` from the leading edge, clipped and outlined.
void paintTrack(QPainter& painter, const QRectF& rect, double fraction, const QColor& fill) {
    // The clip keeps a short fill inside the track's round end, where its own narrower capsule
    // would stick out. It is undone before the outline is drawn, so that the border is not cut by
    // it. A 200 wide track at 0.25 gets a fill 50 wide.
    painter.save();
    painter.setClipPath(capsule(rect));
    painter.fillPath(capsule(rect), Theme::card);
    const qreal width = rect.width() * clamped(fraction);
    if (width > 0) painter.fillPath(capsule(QRectF(rect.topLeft(), QSizeF(width, rect.height()))), fill);
    painter.restore();
    strokeCapsuleInside(painter, rect, Theme::ink, OnboardingLook::border);
}

QFont meterFont() {
    return Fonts::font(FontFamily::mono, 10, FontWeight::bold, 0.8);
}

} // namespace

void OnboardingLook::paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, qreal radius) {
    fillRounded(painter, rect, radius, fill);
    strokeInside(painter, rect, radius, Theme::ink, border);
}

// A widget has one graphics effect and owns it; setting another deletes the old one. Shadow, tilt,
// opacity and translation must therefore share this one, and a reference from here must not be
// kept past a later setGraphicsEffect.
KitEffect& OnboardingLook::effectOf(QWidget* widget) {
    if (auto* effect = qobject_cast<KitEffect*>(widget->graphicsEffect())) return *effect;
    auto* effect = new KitEffect(widget);
    widget->setGraphicsEffect(effect);
    return *effect;
}

bool OnboardingLook::desktopReducesMotion() {
    return ReduceMotion::isOn();
}

// The setting is asked for on each call, so a change applies to the next motion started. An empty
// function counts as full motion.
Motion OnboardingLook::motion(const Motion& motion, const std::function<bool()>& reduceMotion) {
    return reduceMotion && reduceMotion() ? reducedMotion : motion;
}

QWidget* OnboardingLook::iconTile(QVIcon icon, int side, qreal iconSize) {
    auto* tile = new OnboardingCard(Theme::yellow, 0, Theme::ink);
    // The tile reuses the card only for its outlined face, so the shadow the card's constructor
    // set is taken off again.
    effectOf(tile).setShadow(std::nullopt);
    tile->setFixedSize(side, side);
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QVIconView(icon, iconSize, Theme::ink);
    layout->addWidget(view, 0, Qt::AlignCenter);
    hideFromScreenReaders(tile);
    return tile;
}

// Reaches the descendants that exist at the time of the call, at any depth, so call it once the
// button's content is complete; widgets added later would still take clicks themselves.
void OnboardingLook::adoptContent(QWidget* button) {
    for (QWidget* part : button->findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        part->setForegroundRole(QPalette::WindowText);
    }
}

// ---- LongProgressBar

LongProgressBar::LongProgressBar(double fraction, const QColor& fill, QWidget* parent)
    : QWidget(parent), fraction_(clamped(fraction)), fill_(fill),
      animator_(new Animator(
          this, [this] { return isMoving(); }, [this] { update(); })) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(u"Progress"_s);
}

// The description for screen readers gives the target at once, while the painted bar is still on
// its way: 2/7 reads "29%" from the start. kick sets the animator going for the frames in between.
void LongProgressBar::setFraction(double fraction) {
    const double target = clamped(fraction);
    fraction_.animateTo(target,
                        OnboardingLook::motion(Motion::curve(0.2, 0.8, 0.2, 1.0, 0.45), reduceMotion_));
    setAccessibleDescription(QString::number(qRound(target * 100)) + u"%"_s);
    animator_->kick();
    update();
}

void LongProgressBar::setFill(const QColor& fill) {
    fill_.set(fill);
    update();
}

void LongProgressBar::animateFill(const QColor& fill, const Motion& motion) {
    fill_.animateTo(fill, OnboardingLook::motion(motion, reduceMotion_));
    animator_->kick();
}

QSize LongProgressBar::sizeHint() const {
    return {200, int(height)};
}

void LongProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bare name is the class constant 12, which hides QWidget::height(); the bar stays 12 high
    // at the top even if the widget is made taller.
    paintTrack(painter, QRectF(0, 0, width(), height), fraction_.value(), fill_.value());
}

// ---- MeterBar

MeterBar::MeterBar(const QString& label, double fraction, QWidget* parent)
    : QWidget(parent), label_(label), fraction_(fraction) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    setAccessibleDescription(QString::number(qRound(clamped(fraction) * 100)) + u"%"_s);
}

void MeterBar::setFraction(double fraction) {
    // The value is kept as given, so fraction() can return something outside 0 to 1; clamping
    // happens in the description and in paintTrack.
    fraction_ = fraction;
    setAccessibleDescription(QString::number(qRound(clamped(fraction) * 100)) + u"%"_s);
    update();
}

QSize MeterBar::sizeHint() const {
    // 74 + 8 + 100 gives a preferred width of 182, and the minimum below leaves 20 for the bar,
    // 102 in all. The height is the larger of the text line and the bar, rounded up so that
    // neither is cut.
    return {int(labelWidth + 8 + 100), qCeil(std::max(QFontMetricsF(meterFont()).height(), barHeight))};
}

QSize MeterBar::minimumSizeHint() const {
    return {int(labelWidth + 8 + 20), sizeHint().height()};
}

void MeterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = meterFont();
    const qreal lineHeight = QFontMetricsF(font).height();
    // One line, cut at the label's width.
    painter.save();
    painter.setClipRect(QRectF(0, 0, labelWidth, height()));
    drawTextLine(painter, QPointF(0, (height() - lineHeight) / 2), font, Theme::ink, label_);
    painter.restore();
    const qreal x = labelWidth + 8;
    paintTrack(painter, QRectF(x, (height() - barHeight) / 2, width() - x, barHeight), fraction_,
               Theme::accent);
}

// ---- StickerLabel

StickerLabel::StickerLabel(const QString& text, QWidget* parent)
    : CapsuleLabel(text.toUpper(),
                   {1.3, Theme::ink, 4, 12, Theme::yellow, true, 11, {}, 0, OnboardingLook::border, 2.5},
                   parent) {
    // The tilt is applied to the finished drawing by the effect, so layouts still see the label's
    // upright size.
    OnboardingLook::effectOf(this).setRotation(tilt);
}

// ---- SelectCheckbox

SelectCheckbox::SelectCheckbox(bool selected, QWidget* parent)
    : QWidget(parent), selected_(selected), level_(selected ? 1 : 0) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hideFromScreenReaders(this);
}

// Jumps to the end look. A card that animates the change overrides the level afterwards through
// setLevel, which leaves selected_ alone.
void SelectCheckbox::setSelected(bool selected) {
    selected_ = selected;
    setLevel(selected ? 1 : 0);
}

void SelectCheckbox::setLevel(double level) {
    if (level == level_) return;
    level_ = level;
    update();
}

void SelectCheckbox::paintEvent(QPaintEvent*) {
    // The start colour is ink with alpha 0, not a plain transparent colour, so that only the
    // opacity changes during the fade and the mark keeps its hue.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OnboardingLook::paintCard(painter, rect(), detail::lerp(Theme::card, Theme::yellow, level_), 7);
    if (level_ <= 0) return;
    const QFont font = Fonts::font(FontFamily::interface, 14, FontWeight::heavy);
    const QString mark = u"✓"_s;
    const QSizeF size = textSize(font, mark);
    // The mark keeps its place and fades in with the fill.
    drawTextLine(
        painter, QPointF((side - size.width()) / 2, (side - size.height()) / 2), font,
        detail::lerp(QColor(Theme::ink.red(), Theme::ink.green(), Theme::ink.blue(), 0), Theme::ink, level_),
        mark);
}

// ---- FnKeycap

FnKeycap::FnKeycap(qreal size, const QColor& fill, qreal drop, const QString& label, QWidget* parent)
    : QWidget(parent), size_(size), fill_(fill), drop_(drop), label_(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void FnKeycap::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

// Trimming comes first because a trailing space would make the last section empty.
QString FnKeycap::capLabel(const QString& keyName) {
    return keyName.trimmed().section(u' ', -1);
}

void FnKeycap::setLabel(const QString& label) {
    label_ = label;
    setAccessibleName(label);
    update();
}

qreal FnKeycap::labelSize() const {
    const qreal full = size_ * 16 / 52;
    const qreal room = size_ - size_ * 8 / 52 - size_ * 4 / 52;
    const qreal width = textSize(Fonts::font(FontFamily::mono, full, FontWeight::bold), label_).width();
    if (width <= room) return full;
    return std::max(full * 0.45, full * room / width);
}

QSize FnKeycap::sizeHint() const {
    return {qCeil(size_), qCeil(size_ + drop_)};
}

void FnKeycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = size_ * 12 / 52;
    const QRectF cap(0, 0, size_, size_);
    // The base is the cap's own shape moved down by the drop and painted first, so only its lower
    // edge shows. sizeHint adds the same drop to the height.
    if (drop_ > 0) fillRounded(painter, cap.translated(0, drop_), radius, Theme::ink);
    OnboardingLook::paintCard(painter, cap, fill_, radius);
    const QFont font = Fonts::font(FontFamily::mono, labelSize(), FontWeight::bold);
    const qreal leading = size_ * 8 / 52;
    // Must stay the same room as in labelSize, or labels would be cut although they were shrunk to
    // fit.
    const qreal room = size_ - leading - size_ * 4 / 52;
    const QFontMetricsF metrics(font);
    const QString text = metrics.elidedText(label_, Qt::ElideRight, room);
    drawTextLine(painter, QPointF(leading, size_ - size_ * 6 / 52 - metrics.height()), font, Theme::ink,
                 text);
}

// ---- OnboardingCard

OnboardingCard::OnboardingCard(const QColor& fill, qreal shadowOffset, const QColor& shadow, QWidget* parent)
    : QWidget(parent), fill_(fill) {
    setShadow(shadowOffset, shadow);
}

void OnboardingCard::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void OnboardingCard::setShadow(qreal offset, const QColor& color) {
    // The shadow takes the card's corner radius to follow its outline, and it is the effect that
    // draws it, beyond the widget's rect; the surroundings have to leave space for it.
    OnboardingLook::effectOf(this).setShadow(hardShadow(offset, color, OnboardingLook::cardRadius));
}

void OnboardingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OnboardingLook::paintCard(painter, rect(), fill_);
}

// ---- CardButton

CardButton::CardButton(QWidget* parent) : KitButton(parent), fill_(Theme::card) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CardButton::setLook(const QColor& fill, qreal shadowOffset, const QColor& shadow) {
    fill_ = fill;
    effect().setShadow(hardShadow(shadowOffset, shadow, OnboardingLook::cardRadius));
    update();
}

QSize CardButton::sizeHint() const {
    // The size comes from the layout that holds the button's content; the fixed sizes only serve a
    // button that has no layout yet.
    return layout() ? layout()->totalSizeHint() : QSize(100, 60);
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QSize(40, 40);
}

bool CardButton::hasHeightForWidth() const {
    return layout() && layout()->hasHeightForWidth();
}

int CardButton::heightForWidth(int width) const {
    // -1 is Qt's answer for no preferred height, in step with hasHeightForWidth returning false
    // without a layout.
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OnboardingLook::paintCard(painter, rect(), fill_);
}

// ---- PickCard

PickCard::PickCard(QWidget* parent) : CardButton(parent), checkbox_(new SelectCheckbox(false, this)) {
    // Has to come before setPicked, since Qt ignores setChecked on a button that is not checkable.
    setCheckable(true);
    setPicked(false);
}

// The checked state changes at once, so isPicked is right from the start, while pickedLook follows
// with the animation.
void PickCard::setPicked(bool picked) {
    setChecked(picked);
    checkbox_->setSelected(picked);
    // A card not yet on screen takes its look at once.
    look_.moveTo(picked ? 1 : 0, OnboardingLook::motion(Theme::hover, reduceMotion_), isVisible());
    animate();
}

// Halfway, at 0.5, the shadow is 4.5 deep and the check mark half faded in. Taking all parts from
// one value keeps them in step, also when the pick is reversed midway.
void PickCard::applyAnimation() {
    const double t = look_.value();
    checkbox_->setLevel(t);
    setLook(detail::lerp(Theme::card, Theme::alt, t), detail::lerp(4.0, 5.0, t),
            detail::lerp(Theme::line, Theme::ink, t));
}

void PickCard::resizeEvent(QResizeEvent* event) {
    CardButton::resizeEvent(event);
    // The check box is in no layout, so it is placed by hand on each resize: in a card 200 wide
    // its left edge is at 200 - 12 - 24 = 164.
    checkbox_->move(width() - 12 - int(SelectCheckbox::side), 12);
}

} // namespace quorvel
