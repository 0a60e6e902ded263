/*
 * Draws the pill's glyphs as vector paths and wraps them in small widgets that can move them. A
 * paint function builds one transform from the view box to the target rectangle, maps its path
 * strings through it, then fills and strokes the result, saving and restoring the painter around
 * this. GlyphView stores such a function and calls it on each paint, after place() has had the
 * chance to shift, turn or scale the painter. The animated subclasses read their Swing at that
 * moment, so a repaint shows the current phase without any stored frame.
 */
#include "PillGlyphs.h"

#include "quorvel/kit/Decoration.h"
#include "quorvel/kit/SVGPath.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

constexpr qreal viewBox = 24;
constexpr qreal miterLimit = 10;
// The pen's tilt: 38 degrees, clockwise on screen.
constexpr qreal penTilt = 0.6632251157578452;

// One path of a glyph, parsed afresh (the strings are tiny) and mapped onto the canvas.
QPainterPath mapped(const char* data, const QTransform& toCanvas) {
    // The path is mapped rather than the painter, so pen widths are not scaled with it: callers
    // multiply them by the unit themselves, and a stretched rectangle still gets strokes of even
    // thickness.
    QPainterPath path = toCanvas.map(SVGPath::parse(QString::fromLatin1(data)));
    path.setFillRule(Qt::WindingFill);
    return path;
}

QTransform canvas(const QRectF& rect) {
    // Points are scaled first and moved second. For a 12 × 12 rectangle at (10, 20) the scale is
    // 0.5, so view-box point (6, 12) lands on (13, 26).
    return QTransform::fromTranslate(rect.x(), rect.y())
        .scale(rect.width() / viewBox, rect.height() / viewBox);
}

// A stroke given only a width: flat caps, miter joins.
QPen plainStroke(const QColor& color, qreal width) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(miterLimit);
    return pen;
}

QPen roundStroke(const QColor& color, qreal width) {
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(miterLimit);
    return pen;
}

void prepare(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
}

// The yellow body every glyph has, outlined in ink 2 view-box units wide.
void paintBody(QPainter& painter, const char* data, const QTransform& toCanvas, qreal unit) {
    const QPainterPath body = mapped(data, toCanvas);
    painter.fillPath(body, Theme::yellow);
    painter.strokePath(body, plainStroke(Theme::ink, 2 * unit));
}

} // namespace

namespace PillGlyphs {

void paintPadlock(QPainter& painter, const QRectF& rect) {
    painter.save();
    prepare(painter);
    const QTransform t = canvas(rect);
    const qreal e = rect.width() / viewBox;
    paintBody(painter,
              "M8.6 10.2H15.4A2.6 2.6 0 0 1 18 12.8V16.9A2.6 2.6 0 0 1 15.4 19.5H8.6"
              "A2.6 2.6 0 0 1 6 16.9V12.8A2.6 2.6 0 0 1 8.6 10.2Z",
              t, e);
    // The shackle ends on the body's top edge at 10.2. Its round caps reach 1 unit further, to
    // 11.2, just where the body's 2-unit outline ends, so the two merge.
    painter.strokePath(mapped("M8 10.2V7.6a4 4 0 0 1 8 0v2.6", t), roundStroke(Theme::ink, 2 * e));
    painter.fillPath(mapped("M13.6 14.8a1.6 1.6 0 1 1 -3.2 0 1.6 1.6 0 0 1 3.2 0Z", t), Theme::ink);
    painter.restore();
}

void paintMiniChip(QPainter& painter, const QRectF& rect) {
    painter.save();
    prepare(painter);
    const QTransform t = canvas(rect);
    const qreal e = rect.width() / viewBox;
    paintBody(painter,
              "M8.5 6H15.5A2.5 2.5 0 0 1 18 8.5V15.5A2.5 2.5 0 0 1 15.5 18H8.5"
              "A2.5 2.5 0 0 1 6 15.5V8.5A2.5 2.5 0 0 1 8.5 6Z",
              t, e);
    painter.strokePath(mapped("M9.5 12h5", t), roundStroke(Theme::accent, 2 * e));
    // The legs stop flat at x 6 and 18, the body's edges, where its outline already covers one
    // unit to either side, so no gap shows.
    painter.strokePath(mapped("M3 9h3M3 12h3M3 15h3M18 9h3M18 12h3M18 15h3", t),
                       plainStroke(Theme::ink, 1.6 * e));
    painter.restore();
}

void paintMiniPen(QPainter& painter, const QRectF& rect) {
    painter.save();
    prepare(painter);
    const qreal e = rect.width() / viewBox;
    // Scale to the canvas, then turn about (12e, 12e), then move to the canvas's origin.
    QTransform tilt;
    // Each call acts on points before the ones written above it, hence the reversed order. On a 24
    // × 24 canvas at the origin the nib's tip (12, 17.5) swings to about (8.6, 16.3), lower left.
    tilt.translate(rect.x() + 12 * e, rect.y() + 12 * e);
    tilt.rotateRadians(penTilt);
    tilt.translate(-12 * e, -12 * e);
    const QTransform t = QTransform::fromScale(e, rect.height() / viewBox) * tilt;
    paintBody(painter,
              "M10.7 2H13.3A2.2 2.2 0 0 1 15.5 4.2V10.8A2.2 2.2 0 0 1 13.3 13H10.7"
              "A2.2 2.2 0 0 1 8.5 10.8V4.2A2.2 2.2 0 0 1 10.7 2Z",
              t, e);
    painter.fillPath(mapped("M9.5 13h5L12 17.5Z", t), Theme::ink);
    painter.restore();
}

void paintX(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.save();
    prepare(painter);
    const qreal w = rect.width(), h = rect.height();
    const auto at = [&](qreal fx, qreal fy) { return QPointF(rect.x() + fx * w, rect.y() + fy * h); };
    QPainterPath path;
    path.moveTo(at(0.28, 0.28));
    path.lineTo(at(0.72, 0.72));
    path.moveTo(at(0.72, 0.28));
    path.lineTo(at(0.28, 0.72));
    // Both strokes form one path, so a translucent colour does not darken where they cross. The
    // minimum takes over below a width of 10: 17 gives 2.04, while 8 would give 0.96 and gets 1.2.
    painter.strokePath(path, roundStroke(color, std::max(0.12 * w, 1.2)));
    painter.restore();
}

} // namespace PillGlyphs

GlyphView::GlyphView(GlyphPainter painter, QSizeF size, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    hideFromScreenReaders(this);
}

QSize GlyphView::sizeHint() const {
    // Rounded up so that a fractional glyph is not cut off: 9.5 takes 10 pixels, and paintEvent()
    // leaves 0.25 on either side.
    return QSize(qCeil(size_.width()), qCeil(size_.height()));
}

void GlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    place(p);
    // Centred in the whole pixels the widget takes.
    painter_(p, QRectF(QPointF((width() - size_.width()) / 2, (height() - size_.height()) / 2), size_));
}

PadlockIcon::PadlockIcon(QSizeF size, QWidget* parent) : GlyphView(PillGlyphs::paintPadlock, size, parent) {}
MiniChipIcon::MiniChipIcon(QSizeF size, QWidget* parent)
    : GlyphView(PillGlyphs::paintMiniChip, size, parent) {}
MiniPenIcon::MiniPenIcon(QSizeF size, QWidget* parent) : GlyphView(PillGlyphs::paintMiniPen, size, parent) {}

WiggleIcon::WiggleIcon(GlyphPainter content, QSizeF size, QWidget* parent)
    : GlyphView(std::move(content), size, parent), swing_(new Swing(this, 0.3)) {}

void WiggleIcon::place(QPainter& p) {
    const double a = amount();
    const QPointF centre = QRectF(rect()).center();
    // Moved down first, then turned about its own centre.
    p.translate(0, 1.2 * a);
    p.translate(centre);
    p.rotate(3 * a);
    p.translate(-centre);
}

PulseIcon::PulseIcon(GlyphPainter content, QSizeF size, QWidget* parent)
    : GlyphView(std::move(content), size, parent), swing_(new Swing(this, 0.4)) {}

void PulseIcon::place(QPainter& p) {
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.scale(scale(), scale());
    p.translate(-centre);
}

// The lambda reaches swing_ through opacity(), though the base is built before swing_ is set. That
// holds because the base constructor only stores it; it must not paint there.
RecordingDot::RecordingDot(QSizeF size, QWidget* parent)
    : GlyphView(
          [this](QPainter& p, const QRectF& dot) {
              p.setRenderHint(QPainter::Antialiasing);
              p.setOpacity(opacity());
              p.fillPath(capsule(dot), Theme::bad);
              strokeCapsuleInside(p, dot, Theme::ink, 1.5);
          },
          size, parent),
      swing_(new Swing(this, 0.55)) {}

} // namespace quorvel
