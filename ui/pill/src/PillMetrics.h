// The pill's geometry: the capsule's size in each state, and where the capsule sits in the 216 × 58
// panel (centred at the bottom edge, raised 6 in `cancel` to make room for the countdown bar under it).
// The view draws with these and the window builds its hit rectangle from them, so the two agree by
// construction.
#pragma once

#include "quorvel/core/state/StateEnums.h"

#include <QRectF>
#include <QSizeF>

namespace quorvel::PillMetrics {

inline constexpr qreal microW = 48;
inline constexpr qreal microH = 12;
inline constexpr qreal bodyW = 100;
inline constexpr qreal bodyH = 38;
inline constexpr qreal lockW = 120;
inline constexpr qreal promptW = 146;
inline constexpr qreal cancelW = 202;

// The panel that hosts the pill, and how far its bottom edge sits above the screen's usable area.
inline constexpr QSizeF panelSize{216, 58};
inline constexpr qreal bottomInset = 6;
// In `cancel` the countdown bar (3) and the gap above it (3) lift the capsule.
inline constexpr qreal cancelLift = 6;
// The hit rectangle reaches this far beyond the drawn capsule on every side.
inline constexpr qreal hitSlop = 4;

constexpr QSizeF size(PillState state) {
    switch (state) {
    case PillState::micro:
        return {microW, microH};
    case PillState::prompt:
        return {promptW, bodyH};
    case PillState::lock:
        return {lockW, bodyH};
    case PillState::cancel:
        return {cancelW, bodyH};
    case PillState::rec:
    case PillState::stt:
    case PillState::polish:
    case PillState::paste:
        return {bodyW, bodyH};
    }
    return {bodyW, bodyH};
}

constexpr qreal lift(PillState state) {
    return state == PillState::cancel ? cancelLift : 0;
}

// The capsule of `size`, raised by `lift`, centred on the bottom edge of a panel of `panel` size (panel
// coordinates, y down).
constexpr QRectF capsuleRect(QSizeF size, qreal lift, QSizeF panel = panelSize) {
    return {(panel.width() - size.width()) / 2, panel.height() - lift - size.height(), size.width(),
            size.height()};
}

// Where the capsule of `state` is drawn once it has settled, and the rectangle that takes the pointer.
constexpr QRectF capsuleRect(PillState state, QSizeF panel = panelSize) {
    return capsuleRect(size(state), lift(state), panel);
}
constexpr QRectF hitRect(PillState state, QSizeF panel = panelSize) {
    return capsuleRect(state, panel).adjusted(-hitSlop, -hitSlop, hitSlop, hitSlop);
}

} // namespace quorvel::PillMetrics
