// The frame of the application's frameless windows: the corners outside an outline rounded by `radius`
// cleared, and the outline (black, `width` wide) drawn over everything in the window. Without a
// compositing manager the cleared corners would show black, so there the window's shape cuts them
// instead. The frame follows its window's size and stays above the window's other children.
#pragma once

#include <QWidget>

namespace quorvel {

class WindowFrame : public QWidget {
public:
    WindowFrame(QWidget* window, qreal radius, qreal width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyShape();

    QWidget* window_;
    qreal radius_;
    qreal width_;
};

} // namespace quorvel
