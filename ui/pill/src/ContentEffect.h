// The effect on what the capsule holds: its opacity, and a cut to the capsule as it is drawn at the
// moment. The content sits where the capsule ends up, so while the capsule grows or shrinks the cut
// keeps it inside the outline (antialiased, as the capsule's own edge is).
#pragma once

#include <QGraphicsEffect>
#include <QPainterPath>

namespace quorvel {

class ContentEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setOpacity(qreal opacity);
    // The shape to cut to, in the content's coordinates; an empty one cuts nothing.
    void setClip(const QPainterPath& clip);
    qreal opacity() const { return opacity_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
    QPainterPath clip_;
};

} // namespace quorvel
