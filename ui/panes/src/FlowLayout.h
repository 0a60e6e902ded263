// A layout that fills rows left to right: each item at its own size hint (never stretched, shrunk or
// justified), `spacing` apart within a row and between rows; a row as tall as its tallest item, its
// items sharing its top edge. An item that does not fit after another starts the next row; the first
// item of a row stays on it even when it alone is wider than the layout, and overhangs.
#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>

#include <optional>
#include <vector>

namespace quorvel {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    struct Arrangement {
        std::vector<QRectF> frames; // each item's, from the layout's top-left corner
        QSizeF size;                // the width offered, or the widest row without one; the rows' height
    };
    // Where items of these sizes go in `width` (none: as wide as they like).
    static Arrangement arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width, qreal spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const;

    qreal spacing_;
    QList<QLayoutItem*> items_;
};

} // namespace quorvel
