// The compact outlined button of rows and strips: an icon, a short text, or an icon with a short text 4
// to its right, centred in a box of height 29, on `card` with a `line` border, turning `alt` with a
// `muted` border under the pointer, where the label turns from `muted` to `ink` (an icon given a colour
// of its own keeps it; a face given a colour of its own keeps that). With a width it is exactly that
// wide; without, as wide as its label plus 9 on each side. Pressed, it sinks by (0.5, 0.5); it casts no
// shadow. The whole box takes clicks.
#pragma once

#include "quorvel/core/state/UiRequests.h"
#include "quorvel/kit/KitButton.h"

#include <optional>

namespace quorvel {

class IconButton : public KitButton {
    Q_OBJECT
public:
    static constexpr qreal iconTextGap = 4;

    // An icon of `iconSize` logical pixels; the accessible name defaults to the icon's name and should
    // be set to what the button does.
    IconButton(QVIcon icon, qreal iconSize, std::optional<qreal> width = std::nullopt,
               QWidget* parent = nullptr);
    // A short text label, in "Inter" 12 bold unless setFont() says otherwise.
    IconButton(const QString& text, std::optional<qreal> width = std::nullopt, QWidget* parent = nullptr);
    // An icon followed by a short text.
    IconButton(QVIcon icon, qreal iconSize, const QString& text, QWidget* parent = nullptr);

    // A colour of the icon's own, kept whatever the hover state; nothing follows the label colour.
    void setIconColor(std::optional<QColor> color);
    void setIcon(QVIcon icon);
    std::optional<QVIcon> icon() const { return icon_; }
    // A fill of the face's own, kept whatever the hover state (a button showing that something is on).
    void setFaceColor(std::optional<QColor> color);
    // The face's fill now.
    QColor faceColor() const;
    // The label's colour now: `ink` while hovered, `muted` otherwise.
    QColor labelColor() const;
    // How the hover look comes and goes (`hover` unless set).
    void setHoverMotion(const Motion& motion) { hoverMotion_ = motion; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void stateChanged() override;
    qreal focusRingRadius() const override;
    bool isAnimating() const override { return hover_.isRunning(); }

private:
    QSizeF labelSize() const;

    std::optional<QVIcon> icon_;
    qreal iconSize_ = 0;
    std::optional<qreal> width_;
    std::optional<QColor> iconColor_;
    std::optional<QColor> faceColor_;
    Animated<double> hover_{0}; // 0 at rest, 1 hovered: blends face, border and label colours
    Motion hoverMotion_;
};

} // namespace quorvel
