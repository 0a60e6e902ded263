#include "quorvel/kit/Shapes.h"

#include <QPainter>

#include <algorithm>

namespace quorvel {
namespace {

// How far along its edges a continuous corner reaches, in radii.
constexpr qreal cornerReach = 1.528665;
// Where a circular corner of radius 1 passes the bisector, measured from the rectangle's corner along
// each axis: 1 - 1/sqrt(2).
constexpr qreal circularApex = 0.29289322;

} // namespace

QPainterPath continuousRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    const qreal r = std::clamp(radius, 0.0, half);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // One cubic per corner from `reach` before the corner to `reach` after it, its controls `control`
    // from the corner on each edge. A cubic with both controls at c and ends at s passes the bisector at
    // (s + 3c) / 8, which is set to the circular corner's apex; with s = r this is the usual circle
    // approximation, so a capsule is round.
    const qreal reach = std::min(r * cornerReach, half);
    const qreal control = (8 * circularApex * r - reach) / 3;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + reach, t);
    path.lineTo(rr - reach, t);
    path.cubicTo(rr - control, t, rr, t + control, rr, t + reach);
    path.lineTo(rr, b - reach);
    path.cubicTo(rr, b - control, rr - control, b, rr - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + control, b, l, b - control, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + control, l + control, t, l + reach, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour) {
    painter.fillPath(continuousRect(rect, radius), colour);
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width) {
    const qreal inset = width / 2;
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(
        continuousRect(rect.adjusted(inset, inset, -inset, -inset), std::max(radius - inset, 0.0)), pen);
}

void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width) {
    const qreal inset = width / 2;
    painter.strokePath(capsule(rect.adjusted(inset, inset, -inset, -inset)), QPen(colour, width));
}

void paintHardShadow(QPainter& painter, const QRectF& bounds, const HardShadow& shadow) {
    if (!shadow.color.isValid() || shadow.color.alpha() == 0) return;
    fillRounded(painter, bounds.translated(shadow.x, shadow.y), shadow.radius, shadow.color);
}

} // namespace quorvel
