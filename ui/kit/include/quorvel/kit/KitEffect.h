// The kit's one graphics effect (a widget holds only one): everything a control draws outside its own
// rectangle, and the transforms that must not move its neighbours.
//   - a hard shadow behind the widget, which takes no layout space and spills past its edges;
//   - a ring around it (the text field's focus ring, the keyboard-focus ring of the other controls);
//   - opacity, scale and rotation about the centre and translation, applied to widget, shadow and ring
//     together.
// The widget itself is drawn from a pixmap at the device's pixel ratio.
#pragma once

#include "quorvel/kit/Shapes.h"

#include <QGraphicsEffect>
#include <QMarginsF>

#include <optional>

namespace quorvel {

class KitEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    // A ring of `width` drawn inside the widget's rectangle grown by `grow` on every side; `radius` is
    // the corner radius of that grown rectangle.
    struct Ring {
        qreal grow = 3;
        qreal width = 3;
        QColor color;
        qreal radius = 0;
        qreal opacity = 1;
        friend bool operator==(const Ring&, const Ring&) = default;
    };

    explicit KitEffect(QObject* parent = nullptr);

    // The shadow's rounded rectangle is the widget's rectangle less `inset` (a card whose bottom margin
    // belongs to it casts the shadow of its face only).
    void setShadow(std::optional<HardShadow> shadow, QMarginsF inset = {});
    void setRing(std::optional<Ring> ring);
    void setOpacity(qreal opacity);
    void setScale(qreal scale);
    // Degrees, clockwise on screen (negative: the right end rises).
    void setRotation(qreal degrees);
    void setTranslation(QPointF translation);

    const std::optional<HardShadow>& shadow() const { return shadow_; }
    const std::optional<Ring>& ring() const { return ring_; }
    qreal opacity() const { return opacity_; }
    qreal scale() const { return scale_; }
    qreal rotation() const { return rotation_; }
    QPointF translation() const { return translation_; }

    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    QTransform transformFor(const QRectF& rect) const;
    void changed();

    std::optional<HardShadow> shadow_;
    QMarginsF shadowInset_;
    std::optional<Ring> ring_;
    qreal opacity_ = 1;
    qreal scale_ = 1;
    qreal rotation_ = 0;
    QPointF translation_;
};

} // namespace quorvel
