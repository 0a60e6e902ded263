// Reading text off a rendered or captured image: how many lines of it a box shows.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QtMath>

#include <cstdlib>

namespace quorvel::test {

// How many lines of text in `colour` `image` shows inside `box` (logical pixels): the height from the
// first pixel row that holds the colour (within 40 on each channel) to the last, in lines of
// `lineSpacing`.
inline int drawnLines(const QImage& image, QRect box, const QColor& colour, qreal lineSpacing) {
    const auto inked = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - colour.red()) <= 40 && std::abs(c.green() - colour.green()) <= 40 &&
               std::abs(c.blue() - colour.blue()) <= 40;
    };
    const qreal ratio = image.devicePixelRatio();
    const int left = qFloor(box.left() * ratio), right = qCeil((box.right() + 1) * ratio);
    int first = -1, last = -1;
    for (int y = qFloor(box.top() * ratio); y < qCeil((box.bottom() + 1) * ratio); ++y)
        for (int x = left; x < right; ++x)
            if (inked(x, y)) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return first < 0 ? 0 : qCeil((last + 1 - first) / ratio / lineSpacing);
}

} // namespace quorvel::test
