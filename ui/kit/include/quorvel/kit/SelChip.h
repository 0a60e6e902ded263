// The chip-shaped button: its content (a short text, or widgets such as a key cap) in a row with 7
// between the parts, padded 8 and 13, on a card-coloured rounded face with an ink border and a light
// hard shadow. It has no selected, hover or press look; a click runs its action (the clicked signal).
#pragma once

#include "quorvel/kit/KitButton.h"

class QHBoxLayout;

namespace quorvel {

class SelChip : public KitButton {
    Q_OBJECT
public:
    // A chip whose content is one text in "Inter" 12.5 bold.
    explicit SelChip(const QString& text, QWidget* parent = nullptr);
    // An empty chip; add its parts with addContent().
    explicit SelChip(QWidget* parent = nullptr);

    // Appends a part to the content row; it takes no clicks of its own, the chip does.
    void addContent(QWidget* part);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    qreal focusRingRadius() const override;

private:
    QHBoxLayout* row_;
};

} // namespace quorvel
