/*
 * Rounds a window's corners and outlines it in black with a child laid over the whole window,
 * which clears the corner pixels and strokes the edge. It filters the window's events to keep its
 * size, its place in front and the window's mask up to date.
 */
#include "WindowFrame.h"

#include "DesktopWindowing.h"
#include "quorvel/kit/Shapes.h"

#include <QEvent>
#include <QPainter>

namespace quorvel {

WindowFrame::WindowFrame(QWidget* window, qreal radius, qreal width)
    : QWidget(window), window_(window), radius_(radius), width_(width) {
    // The frame covers the whole window, so clicks have to pass through to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(window_->rect());
        applyShape();
        break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        applyShape();
        break;
    case QEvent::ChildAdded:
        // A new child is stacked on top, so the frame has to move back in front of it.
        raise();
        break;
    default:
        break;
    }
    return false;
}

void WindowFrame::applyShape() {
    // Without a compositor the cleared corners would show black: the window's shape cuts them instead.
    if (!window_->isVisible() || DesktopWindowing::hasCompositor()) {
        window_->clearMask();
        return;
    }
    window_->setMask(QRegion(continuousRect(window_->rect(), radius_).toFillPolygon().toPolygon()));
}

void WindowFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath corners;
    corners.addRect(bounds);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases whatever it fills, so the path holds just the corners outside the rounded
    // shape.
    painter.fillPath(corners.subtracted(continuousRect(bounds, radius_)), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    strokeInside(painter, bounds, radius_, Qt::black, width_);
}

} // namespace quorvel
