// Rendering kit widgets offscreen and reading their pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

// A plain host window with `widget` (which it takes over: allocate it with new) at `margin` from its
// top-left corner, so that what the widget draws past its own edges (hard shadows, rings) lands on the
// host and can be seen.
class Stage {
public:
    explicit Stage(QWidget* widget, int margin = 12, const QColor& background = Qt::white);
    QWidget& host() { return *host_; }
    QWidget& widget() { return *widget_; }
    // Sizes the widget to its size hint (or `size` when given) and the host around it.
    void layout(QSize size = {});
    // The host rendered at `ratio` device pixels per logical pixel.
    QImage render(qreal ratio = 1);
    // Position of the widget's top-left in host coordinates.
    QPoint origin() const { return widget_->pos(); }
    // Shows the host window and waits until it is exposed and active (for focus and Tab tests).
    void showActive();

private:
    std::unique_ptr<QWidget> host_;
    QWidget* widget_;
    int margin_;
};

// The colour of the device pixel that holds the logical point (x, y).
QColor pixel(const QImage& image, qreal x, qreal y);
// Whether two colours are within `tolerance` on each channel.
bool near(const QColor& a, const QColor& b, int tolerance = 8);
// Writes `image` under $QV_KIT_TEST_PNG (when set) as `name`.png, for looking at a failure.
void keep(const QImage& image, const QString& name);

// Whether screen readers pass `widget` over though it shows, as they pass a decoration over: the
// accessibility bridge reads it as an invisible object with no role, no name and nothing inside. Any
// widget never shown is invisible too, so one that is not shown fails.
::testing::AssertionResult passedOverByScreenReaders(QWidget& widget);

// Moves the (manual) animation clock on until every kit animation has settled.
void settle();

// Sends enter or leave events as the pointer would.
void hover(QWidget& widget, bool inside);

} // namespace quorvel::test
