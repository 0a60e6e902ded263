#include "ContentEffect.h"

#include <QPainter>

namespace quorvel {

void ContentEffect::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void ContentEffect::setClip(const QPainterPath& clip) {
    if (clip == clip_) return;
    clip_ = clip;
    update();
}

void ContentEffect::draw(QPainter* painter) {
    // From a pixmap at the device's pixel ratio, which also keeps QWidget::render() from drawing the
    // content twice. The pixmap's origin is the content's own.
    QPoint offset;
    QImage image = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!clip_.isEmpty()) {
        // Composition reaches only the pixels a shape covers: the cut is a whole image of its own.
        QImage inside(image.size(), QImage::Format_ARGB32_Premultiplied);
        inside.setDevicePixelRatio(image.devicePixelRatio());
        inside.fill(Qt::transparent);
        QPainter shape(&inside);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.fillPath(clip_, Qt::black);
        shape.end();
        QPainter cut(&image);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cut.drawImage(0, 0, inside);
    }
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->drawImage(offset, image);
    painter->restore();
}

} // namespace quorvel
