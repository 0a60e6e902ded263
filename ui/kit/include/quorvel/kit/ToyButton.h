// The application's text button: a label in the display family on a rounded face in one of four colour
// kinds (ToyButtonKind: primary, lite, danger, yellow), an ink border and an ink hard shadow that grows
// from 3 to 4 under the pointer and shrinks to 1.5 while pressed, when the whole button also sinks by
// (1, 1). Shadow and travel take no layout space. The button has no disabled look of its own: a caller
// that disables it dims it.
#pragma once

#include "quorvel/core/state/UiRequests.h"
#include "quorvel/kit/KitButton.h"

namespace quorvel {

struct ToyButtonColors {
    QColor face;
    QColor label;
    static ToyButtonColors of(ToyButtonKind kind);
};

class ToyButton : public KitButton {
    Q_OBJECT
public:
    ToyButton(const QString& text, ToyButtonKind kind, QWidget* parent = nullptr);

    ToyButtonKind kind() const { return kind_; }
    void setKind(ToyButtonKind kind);

    // The hard shadow's offset as it is now (mid-animation included).
    qreal shadowOffset() const { return shadow_.value(); }

    // The face's width as its label and padding make it, before the size hint rounds it up to whole
    // pixels.
    qreal naturalWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    qreal focusRingRadius() const override;
    void applyAnimation() override;
    bool isAnimating() const override { return shadow_.isRunning(); }

private:
    ToyButtonKind kind_;
    Animated<double> shadow_;
    bool wasDown_ = false;
};

} // namespace quorvel
