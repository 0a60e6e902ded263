// The segmented control: one segment per text, side by side, each as wide as its text plus 16 on each
// side (or all sharing the control's width alike, setFillsWidth), parted by 1.5-wide ink dividers,
// inside a rounded ink border with a light hard shadow. The selected segment is yellow, the others
// card-coloured; the fills move with `hover`. The control keeps its ideal size unless it fills its width.
//
// Each segment is a button of its own (Tab reaches it, Space picks it, screen readers see it checked
// when selected). A click sets the selection and then emits onChange, also when the segment clicked is
// the selected one. A selection outside the items leaves every segment unselected.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace quorvel {

class KitEffect;

class SegControl : public QWidget {
    Q_OBJECT
public:
    explicit SegControl(const QStringList& items, int selection = 0, QWidget* parent = nullptr);

    QStringList items() const { return items_; }
    int selection() const { return selection_; }
    // Changes the selection without emitting onChange; the fills still animate.
    void setSelection(int index);
    // Segments share the width the layout gives the control equally, labels centred (a bar across a
    // card), instead of keeping their ideal widths.
    void setFillsWidth(bool fills);
    // The labels' size in logical pixels (11.5 unless set).
    void setLabelSize(qreal size);

    // Geometry of segment i and of the divider after it, in the control's coordinates.
    QRectF segmentRect(int index) const;
    QAbstractButton* segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void onChange(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void pick(int index);
    void placeSegments();
    std::vector<qreal> segmentWidths() const;
    std::vector<qreal> idealWidths() const;
    qreal rowHeight() const;
    QFont labelFont() const;

    QStringList items_;
    int selection_;
    std::vector<QAbstractButton*> segments_;
    std::vector<Animated<QColor>> fills_;
    KitEffect* effect_;
    Animator* animator_;
    bool fillsWidth_ = false;
    qreal labelSize_ = 11.5;
};

} // namespace quorvel
