/*
 * Moves a window by presses on one of its surfaces, through an event filter. The window manager is
 * asked first; if it accepts, nothing is remembered here, otherwise the press stores a grab that
 * the move and release events use.
 */
#include "WindowDragArea.h"

#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace quorvel::WindowDragArea {
namespace {

class DragFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* surface = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() != Qt::LeftButton) return false;
            QWidget* window = surface->window();
            // The window manager's own move keeps snapping and edge resistance; the manual one is
            // for desktops without it.
            if (window->windowHandle() && window->windowHandle()->startSystemMove()) return true;
            dragging_ = window;
            // Keeps the grabbed point under the pointer: a press at (500, 300) on a window at
            // (400, 280) stores (100, 20), which each move subtracts.
            grabOffset_ = press->globalPosition().toPoint() - window->pos();
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_ && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
                dragging_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - grabOffset_);
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (!dragging_) return false;
            dragging_ = nullptr;
            return true;
        default:
            return false;
        }
    }

private:
    // Becomes null if the window is deleted mid-drag, which ends the drag.
    QPointer<QWidget> dragging_;
    QPoint grabOffset_;
};

} // namespace

void install(QWidget* surface) {
    surface->installEventFilter(new DragFilter(surface));
}

} // namespace quorvel::WindowDragArea
