// What the kit's clickable controls share: a QAbstractButton (so a click is a press and a release
// inside it, Space activates it from the keyboard, it takes Tab focus and screen readers see a button
// named by its text or accessible name), a pointer-hover flag, the kit's graphics effect, and a yellow
// ring outside the control while it has keyboard focus (the text field's focus look, so a keyboard
// user sees where they are; focus from a click or from the window opening shows none).
//
// A subclass paints itself and reacts to changes of hover and press in stateChanged(). A press can
// also sink the whole control (setPressTravel), springing with `press` (or at once where the control
// asks for that), without moving its neighbours.
#pragma once

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitEffect.h"

#include <QAbstractButton>

namespace quorvel {

// Whether focus arrived by keyboard navigation (Tab, Shift+Tab, a shortcut): only then is it shown.
bool cameByKeyboard(Qt::FocusReason reason);

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(QWidget* parent = nullptr);

    bool isHovering() const { return hovering_; }
    // How far the whole control sinks (down and right) while pressed, and where it is now.
    void setPressTravel(qreal distance) { pressTravel_ = distance; }
    // Whether the press travel springs (the default) or the control sinks and rises at once.
    void setPressAnimated(bool animated) { pressAnimated_ = animated; }
    qreal travel() const { return travel_.value(); }

    // Kit controls keep their ideal size.
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Whether the keyboard-focus ring is (turning) on.
    bool showsFocusRing() const { return ringOpacity_.target() > 0; }

protected:
    // Hover or press changed; `animate` is false for the first layout.
    virtual void stateChanged() {}
    // Corner radius of the focus ring's rectangle (the control's rectangle grown by 3).
    virtual qreal focusRingRadius() const { return height() / 2.0 + 3; }
    // Called on every animation frame before repainting, to pass animated values to the effect.
    virtual void applyAnimation() {}
    // Whether a subclass still has values in motion.
    virtual bool isAnimating() const { return false; }

    KitEffect& effect() { return *effect_; }
    // Keeps frames coming while something moves.
    void animate() { animator_->kick(); }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A control hidden under the pointer (its window closed by it, say) hears no leave: it stops
    // hovering then, or it would come back hovered wherever the pointer is.
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void frame();
    void pressChanged();

    KitEffect* effect_;
    Animator* animator_;
    bool hovering_ = false;
    Animated<double> ringOpacity_{0};
    Animated<double> travel_{0};
    qreal pressTravel_ = 0;
    bool pressAnimated_ = true;
};

} // namespace quorvel
