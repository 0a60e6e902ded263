#include "quorvel/kit/KitButton.h"

#include "quorvel/kit/Theme.h"

#include <QFocusEvent>

namespace quorvel {

bool cameByKeyboard(Qt::FocusReason reason) {
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

KitButton::KitButton(QWidget* parent)
    : QAbstractButton(parent), effect_(new KitEffect(this)),
      animator_(new Animator(
          this, [this] { return ringOpacity_.isRunning() || travel_.isRunning() || isAnimating(); },
          [this] { frame(); })) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setGraphicsEffect(effect_);
    connect(this, &QAbstractButton::pressed, this, &KitButton::pressChanged);
    connect(this, &QAbstractButton::released, this, &KitButton::pressChanged);
}

void KitButton::pressChanged() {
    travel_.moveTo(isDown() ? pressTravel_ : 0, Theme::press, pressAnimated_);
    stateChanged();
    animate();
}

void KitButton::frame() {
    if (ringOpacity_.value() > 0 || effect_->ring())
        effect_->setRing(KitEffect::Ring{3, 3, Theme::yellow, focusRingRadius(), ringOpacity_.value()});
    effect_->setTranslation(QPointF(travel_.value(), travel_.value()));
    applyAnimation();
    update();
}

void KitButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    stateChanged();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    stateChanged();
    QAbstractButton::leaveEvent(event);
}

void KitButton::hideEvent(QHideEvent* event) {
    if (hovering_) {
        hovering_ = false;
        stateChanged();
    }
    QAbstractButton::hideEvent(event);
}

void KitButton::focusInEvent(QFocusEvent* event) {
    if (cameByKeyboard(event->reason())) {
        ringOpacity_.animateTo(1, Theme::hover);
        animate();
    }
    QAbstractButton::focusInEvent(event);
}

void KitButton::focusOutEvent(QFocusEvent* event) {
    ringOpacity_.animateTo(0, Theme::hover);
    animate();
    QAbstractButton::focusOutEvent(event);
}

} // namespace quorvel
