/*
 * Joins a panel widget that has no window on screen to a compositor overlay, in both directions.
 * The panel's Show, Hide and UpdateRequest events, seen through an event filter, drive the
 * overlay, which calls back to have the panel rendered. The overlay's pointer signals become Qt
 * events sent to the panel's window handle, and Qt passes them on to the child widgets. prepare()
 * must run before the panel is first shown, as it installs the filter and keeps the window off the
 * screen.
 */
#include "WaylandPillSurface.h"

#include "PillMetrics.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

namespace quorvel {

std::unique_ptr<WaylandPillSurface> WaylandPillSurface::connect(QString* why) {
    auto overlay = wayland::LayerOverlay::connect({.size = PillMetrics::panelSize.toSize(),
                                                   .bottomMargin = int(PillMetrics::bottomInset),
                                                   .role = QStringLiteral("quorvel-pill")},
                                                  why);
    return overlay ? std::make_unique<WaylandPillSurface>(std::move(overlay)) : nullptr;
}

WaylandPillSurface::WaylandPillSurface(std::unique_ptr<wayland::LayerOverlay> overlay)
    : overlay_(std::move(overlay)) {
    overlay_->setPaint([this](QPainter& painter) {
        // Children only: without the window background flag the panel's own background is not
        // painted around the pill.
        if (panel_) panel_->render(&painter, {}, {}, QWidget::DrawChildren);
    });
    QObject::connect(overlay_.get(), &wayland::LayerOverlay::pointerEntered, this, [this](QPointF at) {
        // Until Qt has created the panel's native window there is no handle to send to, and the
        // pointer's entry is dropped.
        if (!panel_ || !panel_->windowHandle()) return;
        // The global position is the panel's own plus the overlay's, the same frame that pointer()
        // uses, so PillWindow's hit test agrees with the event.
        QEnterEvent enter(at, at, QPointF(panel_->pos()) + at);
        QCoreApplication::sendEvent(panel_->windowHandle(), &enter);
        // Follows the entry with a move, so that the child under the pointer gets a position
        // without waiting for the first real motion.
        mouse(QEvent::MouseMove, at, Qt::NoButton);
    });
    QObject::connect(overlay_.get(), &wayland::LayerOverlay::pointerMoved, this,
                     [this](QPointF at) { mouse(QEvent::MouseMove, at, Qt::NoButton); });
    QObject::connect(overlay_.get(), &wayland::LayerOverlay::pointerLeft, this, [this] {
        // Cleared even without a panel: a release that happens elsewhere may not be heard here,
        // and a button left in the set would make later moves look like drags.
        buttons_ = {};
        if (!panel_ || !panel_->windowHandle()) return;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(panel_->windowHandle(), &leave);
    });
    QObject::connect(overlay_.get(), &wayland::LayerOverlay::buttonPressed, this,
                     [this](Qt::MouseButton button, QPointF at) {
                         // Changed before the event is built, because Qt counts the button among
                         // buttons() in its press event and no longer in its release event.
                         buttons_ |= button;
                         mouse(QEvent::MouseButtonPress, at, button);
                     });
    QObject::connect(overlay_.get(), &wayland::LayerOverlay::buttonReleased, this,
                     [this](Qt::MouseButton button, QPointF at) {
                         buttons_ &= ~button;
                         mouse(QEvent::MouseButtonRelease, at, button);
                     });
}

WaylandPillSurface::~WaylandPillSurface() {
    // The QPointer is null if the panel was destroyed first, as it is when PillWindow goes.
    if (panel_) panel_->removeEventFilter(this);
}

void WaylandPillSurface::prepare(QWidget& panel) {
    panel_ = &panel;
    // A widget that lays out, paints and takes events like a shown one, with no window on any screen:
    // the overlay shows it.
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setFocusPolicy(Qt::NoFocus);
    panel.installEventFilter(this);
}

bool WaylandPillSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched != panel_) return false;
    switch (event->type()) {
    case QEvent::Show:
        overlay_->show();
        break;
    case QEvent::Hide:
        overlay_->hide();
        break;
    case QEvent::UpdateRequest:
        // Something in the panel asked to be repainted: the overlay paints it on its next frame.
        overlay_->update();
        break;
    default:
        break;
    }
    // The event is only watched, never swallowed, so the panel still does its own showing, hiding
    // and updating.
    return false;
}

void WaylandPillSurface::setInputRegion(QWidget& panel, const QRect& region) {
    panel_ = &panel;
    overlay_->setInputRegion(region);
}

std::optional<QPoint> WaylandPillSurface::pointer() const {
    const std::optional<QPointF> at = overlay_->pointer();
    if (!at || !panel_) return std::nullopt;
    // With the panel at (100, 900) and the overlay's pointer at (12.6, 4.2) the answer is (113,
    // 904).
    return panel_->pos() + at->toPoint();
}

void WaylandPillSurface::mouse(QEvent::Type type, QPointF position, Qt::MouseButton button) {
    if (!panel_ || !panel_->windowHandle()) return;
    QMouseEvent event(type, position, position, QPointF(panel_->pos()) + position, button, buttons_,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(panel_->windowHandle(), &event);
}

} // namespace quorvel
