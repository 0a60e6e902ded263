/*
 * Places items left to right and starts a new row when the next one no longer fits. arrange() does
 * the sums without touching the items, on sizes that itemSizes() gathers afresh for each call.
 * heightForWidth(), sizeHint() and setGeometry() share it, so the height promised for a width
 * matches the rows then laid out.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <cmath>

namespace quorvel {

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

FlowLayout::Arrangement FlowLayout::arrange(const std::vector<QSizeF>& sizes, std::optional<qreal> width,
                                            qreal spacing) {
    Arrangement out;
    qreal x = 0, y = 0, rowWidth = 0, rowHeight = 0, widest = 0;
    for (const QSizeF& size : sizes) {
        // Nothing wraps while the row has no width yet, so an item wider than the layout
        // overhangs. With width 100, spacing 8 and three items of 40 by 20, the second ends at 88;
        // the third would end at 136, so it starts a row at y 28.
        if (rowWidth > 0 && width && rowWidth + spacing + size.width() > *width) {
            widest = std::max(widest, rowWidth);
            y += rowHeight + spacing;
            x = rowWidth = rowHeight = 0;
        }
        out.frames.emplace_back(QPointF(x, y), size);
        rowWidth = x + size.width();
        rowHeight = std::max(rowHeight, size.height());
        x = rowWidth + spacing;
    }
    out.size = {width ? *width : std::max(widest, rowWidth), y + rowHeight};
    return out;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowLayout::itemSizes() const {
    std::vector<QSizeF> sizes;
    // Empty items keep an entry of zero size, so that the indexes match those of items_ in
    // setGeometry().
    for (QLayoutItem* item : items_)
        sizes.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    return int(std::ceil(arrange(itemSizes(), qreal(width), spacing_).size.height()));
}

QSize FlowLayout::sizeHint() const {
    return arrange(itemSizes(), std::nullopt, spacing_).size.toSize();
}

QSize FlowLayout::minimumSize() const {
    // Any width will do (a wide item overhangs); the height follows the width through heightForWidth.
    return {0, 0};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const Arrangement arrangement = arrange(itemSizes(), qreal(rect.width()), spacing_);
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(arrangement.frames[std::size_t(i)].translated(rect.topLeft()).toRect());
}

} // namespace quorvel
