#include "quorvel/kit/SVGPath.h"

#include "quorvel/svg/SvgPathParser.h"

#include <algorithm>
#include <cmath>

namespace quorvel::SVGPath {
namespace {

class PainterPathSink : public svg::PathSink {
public:
    void moveTo(double x, double y) override {
        path.moveTo(x, y);
        start = {x, y};
    }
    void lineTo(double x, double y) override { path.lineTo(x, y); }
    void quadTo(double cx, double cy, double x, double y) override { path.quadTo(cx, cy, x, y); }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
        path.cubicTo(c1x, c1y, c2x, c2y, x, y);
    }
    // An arc computed back to its start misses it by rounding (a half circle whose radius just fits
    // its chord lands some 1e-8 away); the closing line would then be a
    // sliver of arbitrary direction, which Qt's stroker draws as a long miter spike. Such an end is
    // moved onto the start first.
    void close() override {
        const int last = path.elementCount() - 1;
        if (last > 0) {
            const QPointF end = path.elementAt(last);
            const qreal tolerance = 1e-6 * std::max({1.0, std::abs(start.x()), std::abs(start.y())});
            if (end != start && std::abs(end.x() - start.x()) <= tolerance &&
                std::abs(end.y() - start.y()) <= tolerance)
                path.setElementPositionAt(last, start.x(), start.y());
        }
        path.closeSubpath();
    }
    QPainterPath path;
    QPointF start;
};

} // namespace

QPainterPath parse(QStringView data) {
    PainterPathSink sink;
    svg::parsePath(std::u16string_view(data.utf16(), std::size_t(data.size())), sink);
    return sink.path;
}

} // namespace quorvel::SVGPath
