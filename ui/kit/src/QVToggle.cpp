#include "quorvel/kit/QVToggle.h"

#include "quorvel/kit/Theme.h"

#include <QPainter>

namespace quorvel {

const Motion QVToggle::motion = Motion::curve(0.34, 1.56, 0.64, 1.0, 0.18);

QVToggle::QVToggle(bool isOn, QWidget* parent)
    : KitButton(parent), knob_(isOn ? Theme::Metrics::tglKnobOn : Theme::Metrics::tglKnobOff),
      track_(isOn ? Theme::accent : Theme::alt), knobFill_(isOn ? Theme::yellow : Theme::card) {
    setCheckable(true);
    setChecked(isOn);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, &QVToggle::follow);
    // QAbstractButton emits clicked after it has flipped the value.
    connect(this, &QAbstractButton::clicked, this, &QVToggle::onChange);
}

void QVToggle::follow(bool on) {
    knob_.animateTo(on ? Theme::Metrics::tglKnobOn : Theme::Metrics::tglKnobOff, motion);
    track_.animateTo(on ? Theme::accent : Theme::alt, motion);
    knobFill_.animateTo(on ? Theme::yellow : Theme::card, motion);
    animate();
}

QSize QVToggle::sizeHint() const {
    return {qCeil(Theme::Metrics::tglW), qCeil(Theme::Metrics::tglH)};
}

void QVToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - Theme::Metrics::tglH) / 2, Theme::Metrics::tglW, Theme::Metrics::tglH);
    painter.fillPath(capsule(track), track_.value());
    strokeCapsuleInside(painter, track, Theme::ink, 1.5);
    const qreal d = Theme::Metrics::tglKnob;
    const QRectF knob(track.left() + knob_.value(), track.center().y() - d / 2, d, d);
    painter.fillPath(capsule(knob), knobFill_.value());
    strokeCapsuleInside(painter, knob, Theme::ink, 1.5);
}

} // namespace quorvel
