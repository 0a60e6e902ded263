#include "PageColumn.h"

#include "WindowDragArea.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvel {
namespace {

// Drawn over the page: the sidebar's colour outside the rounded corner, and the ink outline. The page
// scrolls beneath it, so content passing the corner is cut by the curve as well.
class ColumnFrame : public QWidget {
public:
    explicit ColumnFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = Theme::Metrics::contentCornerRadius;
        QPainterPath outside;
        outside.addRect(QRectF(0, 0, radius * 2, radius * 2));
        painter.fillPath(outside.subtracted(PageColumn::outline(rect(), radius)), Theme::alt);
        const qreal w = PageColumn::outlineWidth;
        painter.setPen(QPen(Theme::ink, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(
            PageColumn::outline(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius - w / 2));
    }
};

} // namespace

PageColumn::PageColumn(AppState& state, const PaneViews& views, QWidget* parent)
    : QWidget(parent), state_(state), views_(views), scroll_(new QScrollArea(this)),
      frame_(new ColumnFrame(this)), shown_(state.pane()) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    QPalette page = scroll_->viewport()->palette();
    page.setColor(QPalette::Window, Theme::card);
    scroll_->viewport()->setPalette(page);
    scroll_->viewport()->setAutoFillBackground(true);

    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(qRound(maxWidth));
    paneSlot_ = new QVBoxLayout(column);
    paneSlot_->setContentsMargins(qRound(Theme::s32), qRound(Theme::s24), qRound(Theme::s32),
                                  qRound(Theme::s24));
    paneSlot_->setSpacing(0);
    paneSlot_->addStretch();
    row->addStretch();
    row->addWidget(column, 1);
    row->addStretch();
    scroll_->setWidget(content);
    WindowDragArea::install(content);
    WindowDragArea::install(column);

    frame_->raise();
    connect(&state_, &AppState::paneChanged, this, [this] {
        if (state_.pane() != shown_) show(state_.pane());
    });
    show(shown_);
}

void PageColumn::show(Pane pane) {
    shown_ = pane;
    if (view_) {
        // The old view may be the one whose click selected the new pane: it goes once that click
        // has returned.
        paneSlot_->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    view_ = views_.build(pane);
    view_->setObjectName(view_->objectName().isEmpty() ? QStringLiteral("pane-") + Panes::rawValue(pane)
                                                       : view_->objectName());
    paneSlot_->insertWidget(0, view_);
    view_->show();
    scroll_->verticalScrollBar()->setValue(0);
}

void PageColumn::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    frame_->setGeometry(rect());
}

QPainterPath PageColumn::outline(const QRectF& rect, qreal radius) {
    // The continuous corner reaches about 1.53 radii along each edge; the square rectangles laid over
    // the other three corners start beyond that.
    QPainterPath path = continuousRect(rect, radius);
    const qreal reach = radius * 1.6;
    QPainterPath right, below;
    right.addRect(rect.adjusted(reach, 0, 0, 0));
    below.addRect(rect.adjusted(0, reach, 0, 0));
    return path.united(right).united(below).simplified();
}

} // namespace quorvel
