// The kit's shapes: rounded rectangles in the continuous corner style, capsules, inner borders and the
// hard shadow.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace quorvel {

// A rounded rectangle whose corners ease into the straight edges (the "continuous" or squircle style)
// instead of meeting them as circular arcs: each corner starts up to 1.53 radii along its edges and
// passes through the same middle point as a circular corner of that radius. A radius of half the
// shorter side or more gives a capsule.
QPainterPath continuousRect(const QRectF& rect, qreal radius);

// A capsule: a rounded rectangle with half the shorter side as radius.
QPainterPath capsule(const QRectF& rect);

// Fills the continuous rectangle.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour);

// Strokes an inner border: the shape inset by half the line width, so the stroke stays inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width);
void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& colour, qreal width);

// A hard shadow: a solid, unblurred copy of a rounded outline moved by (x, y), behind the content.
struct HardShadow {
    qreal x = 0;
    qreal y = 0;
    QColor color;
    qreal radius = 0;

    friend bool operator==(const HardShadow&, const HardShadow&) = default;
};

// The usual form: the same offset on both axes, so the shadow falls down and to the right.
inline HardShadow hardShadow(qreal offset, const QColor& color, qreal radius) {
    return {offset, offset, color, radius};
}

// Paints `shadow` for content occupying `bounds`.
void paintHardShadow(QPainter& painter, const QRectF& bounds, const HardShadow& shadow);

} // namespace quorvel
