#include "quorvel/kit/KitEffect.h"

#include <QPainter>

namespace quorvel {

KitEffect::KitEffect(QObject* parent) : QGraphicsEffect(parent) {}

void KitEffect::setShadow(std::optional<HardShadow> shadow, QMarginsF inset) {
    if (shadow == shadow_ && inset == shadowInset_) return;
    shadow_ = std::move(shadow);
    shadowInset_ = inset;
    changed();
}

void KitEffect::setRing(std::optional<Ring> ring) {
    if (ring == ring_) return;
    ring_ = std::move(ring);
    changed();
}

void KitEffect::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void KitEffect::setScale(qreal scale) {
    if (scale == scale_) return;
    scale_ = scale;
    changed();
}

void KitEffect::setRotation(qreal degrees) {
    if (degrees == rotation_) return;
    rotation_ = degrees;
    changed();
}

void KitEffect::setTranslation(QPointF translation) {
    if (translation == translation_) return;
    translation_ = translation;
    changed();
}

void KitEffect::changed() {
    updateBoundingRect();
    update();
}

QTransform KitEffect::transformFor(const QRectF& rect) const {
    const QPointF centre = rect.center();
    QTransform t;
    t.translate(translation_.x() + centre.x(), translation_.y() + centre.y());
    t.scale(scale_, scale_);
    t.rotate(rotation_);
    t.translate(-centre.x(), -centre.y());
    return t;
}

QRectF KitEffect::boundingRectFor(const QRectF& rect) const {
    QRectF bounds = rect;
    if (shadow_) bounds |= (rect - shadowInset_).translated(shadow_->x, shadow_->y);
    if (ring_) bounds |= rect.adjusted(-ring_->grow, -ring_->grow, ring_->grow, ring_->grow);
    // One pixel more for antialiased edges.
    return transformFor(rect).mapRect(bounds).adjusted(-1, -1, 1, 1);
}

void KitEffect::draw(QPainter* painter) {
    const QRectF rect = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setTransform(transformFor(rect), true);
    if (ring_ && ring_->opacity > 0) {
        QColor color = ring_->color;
        color.setAlphaF(color.alphaF() * ring_->opacity);
        strokeInside(*painter, rect.adjusted(-ring_->grow, -ring_->grow, ring_->grow, ring_->grow),
                     ring_->radius, color, ring_->width);
    }
    if (shadow_) paintHardShadow(*painter, rect - shadowInset_, *shadow_);
    // The widget is always drawn from a pixmap (at the device's pixel ratio, so it stays crisp):
    // QGraphicsEffect::drawSource() places it twice over when the parent is drawn by QWidget::render(),
    // as a window grab or an offscreen rendering does.
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace quorvel
