// The on/off switch: a 46 x 26 capsule, `accent` when on and `alt` when off, with an ink border and a
// knob of 15 (yellow when on, card when off) that sits 3 from the leading end when off and 23 when on.
// Every change of the value, a click or a change made elsewhere, slides and recolours over 0.18 s on a
// curve that overshoots a little and settles.
//
// A click flips the value and then emits onChange with the new value; setOn() changes it without the
// signal. Screen readers see a check box named by its accessible name (a settings row gives its label).
#pragma once

#include "quorvel/kit/KitButton.h"

namespace quorvel {

class QVToggle : public KitButton {
    Q_OBJECT
public:
    explicit QVToggle(bool isOn = false, QWidget* parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }

    // The knob's distance from the leading end now (mid-animation included).
    qreal knobOffset() const { return knob_.value(); }

    QSize sizeHint() const override;

    // The switch's timing curve: control points (0.34, 1.56) and (0.64, 1), 0.18 s.
    static const Motion motion;

signals:
    // After a click has flipped the value, with the value now held.
    void onChange(bool isOn);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool isAnimating() const override { return knob_.isRunning(); }

private:
    void follow(bool on);

    Animated<double> knob_;
    Animated<QColor> track_;
    Animated<QColor> knobFill_;
};

} // namespace quorvel
