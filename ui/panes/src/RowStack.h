// A column of rows, each known by a key, that moves its rows when their order changes. setRows() takes
// the rows in their new order: a row already shown keeps its widget and travels to its new place, a new
// row fades in at its place, a row no longer listed fades out where it stood while the rows after it
// close up, and the column's height follows. Given a motion, all of this moves along it, starting from
// wherever an earlier change has got to; without one it happens at once.
#pragma once

#include "quorvel/kit/Animation.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

namespace quorvel {

class RowStack : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QUuid key;
        QWidget* widget; // the widget row(key) gave, or a new one, which the stack takes over
    };

    explicit RowStack(QWidget* parent = nullptr);

    // The widget shown for `key` (none once it has begun to leave).
    QWidget* row(const QUuid& key) const;
    void setRows(const std::vector<Row>& rows, std::optional<Motion> motion);

    // Where a row stands now (mid-motion included), and how opaque it is.
    std::optional<qreal> rowTop(const QUuid& key) const;
    std::optional<qreal> rowOpacity(const QUuid& key) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        QUuid key;
        QWidget* widget;
        Animated<double> top;
        Animated<double> opacity;
        bool leaving = false;
        bool fresh = false; // added by the latest setRows()
    };
    static int heightOf(const QWidget* widget, int width);
    const Placed* find(const QUuid& key) const;
    // The rows' places at the stack's width, without moving them there.
    std::vector<double> targets(int width) const;
    void place();

    std::vector<Placed> rows_; // staying rows in order, leaving ones after them
    Animated<double> height_{0};
    int laidOutWidth_ = -1;
    Animator* animator_;
};

} // namespace quorvel
