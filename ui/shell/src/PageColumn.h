// The main window's page column, right of the sidebar and below the top strip: the selected pane's view
// on a scrolling card-coloured page (scroll bars hidden; the wheel and keys still scroll), padded 24
// above and below and 32 at the sides, at most 780 wide and centred. The column's top-left corner is
// rounded (14) and the column is outlined in ink. Selecting another pane replaces the view with a new
// one, scrolled to the top. Empty page space drags the window.
#pragma once

#include "quorvel/core/state/StateEnums.h"
#include "quorvel/shell/PaneViews.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace quorvel {

class AppState;

class PageColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal maxWidth = 780;
    static constexpr qreal outlineWidth = 2.5;

    // `state` and `views` outlive the column.
    PageColumn(AppState& state, const PaneViews& views, QWidget* parent = nullptr);

    Pane shownPane() const { return shown_; }
    QWidget* paneView() const { return view_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // The column's outline: a rectangle whose top-left corner alone is rounded.
    static QPainterPath outline(const QRectF& rect, qreal radius);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(Pane pane);

    AppState& state_;
    const PaneViews& views_;
    QScrollArea* scroll_;
    QVBoxLayout* paneSlot_;
    QWidget* frame_;
    QPointer<QWidget> view_;
    Pane shown_;
};

} // namespace quorvel
