/*
 * Paints the strip at the top of the window and places two window buttons and the sidebar toggle
 * on it at fixed offsets from its left edge. The window buttons act on the top-level window that
 * holds the strip. The toggle just flips a flag in the application state, and the sidebar follows
 * the state's signal, so strip and sidebar need no link to each other.
 */
#include "TopBezel.h"

#include "WindowDragArea.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Icons.h"
#include "quorvel/kit/Shapes.h"
#include "quorvel/kit/Theme.h"

#include <QEvent>
#include <QPainter>

namespace quorvel {

using namespace Theme::Metrics;

// --- WindowButton -------------------------------------------------------------------------------------

WindowButton::WindowButton(Role role, QWidget* parent) : KitButton(parent), role_(role) {
    setAccessibleName(role == Role::close ? QStringLiteral("Close") : QStringLiteral("Minimise"));
    setToolTip(accessibleName());
    // No layout sizes this button, so it fixes its own size; the strip places it with move().
    setFixedSize(sizeHint());
}

QSize WindowButton::sizeHint() const {
    return {qRound(diameter), qRound(diameter)};
}

bool WindowButton::event(QEvent* event) {
    // Like the platform's own buttons they dim while the window is in the background.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
    // The event still goes on to the base class: the repaint is an extra, not a handling of it.
    return KitButton::event(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 1.2 pen is taken off each side, so the outline stays inside the 12 by 12 widget.
    const QRectF circle = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
    const bool active = isActiveWindow() || isHovering();
    const QColor face = !active ? Theme::line : role_ == Role::close ? Theme::bad : Theme::yellow;
    painter.setPen(QPen(Theme::ink, 1.2));
    painter.setBrush(isDown() ? face.darker(115) : face);
    painter.drawEllipse(circle);
    if (!isHovering()) return;
    // The glyph says what the button does once the pointer is on it.
    const QPointF c = circle.center();
    // 0.22 of 12 is 2.64 each way from the centre; the minimise bar adds 0.5 per end and comes to
    // 6.28.
    const qreal r = diameter * 0.22;
    painter.setPen(QPen(Theme::ink, 1.3, Qt::SolidLine, Qt::RoundCap));
    if (role_ == Role::close) {
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else {
        painter.drawLine(c + QPointF(-r - 0.5, 0), c + QPointF(r + 0.5, 0));
    }
}

// --- SidebarToggle ------------------------------------------------------------------------------------

SidebarToggle::SidebarToggle(QWidget* parent) : KitButton(parent) {
    setAccessibleName(QStringLiteral("Toggle sidebar"));
    setToolTip(QStringLiteral("Toggle sidebar"));
    setFixedSize(sizeHint());
}

QSize SidebarToggle::sizeHint() const {
    return {qRound(bezelToggle), qRound(bezelToggle)};
}

void SidebarToggle::stateChanged() {
    hover_.animateTo(isHovering() ? 1 : 0, Theme::hover);
    animate();
}

void SidebarToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover_.value() > 0) {
        QColor fill = Theme::line;
        // The fill peaks at 0.6: with the hover at 0.5 its alpha is 0.3.
        fill.setAlphaF(0.6 * hover_.value());
        fillRounded(painter, rect(), 6, fill);
    }
    const qreal inset = (bezelToggle - bezelToggleIcon) / 2;
    paintIcon(painter, QVIcon::sidebarToggle, QRectF(inset, inset, bezelToggleIcon, bezelToggleIcon),
              Theme::muted);
}

// --- TopBezel -----------------------------------------------------------------------------------------

TopBezel::TopBezel(AppState& state, QWidget* parent)
    : QWidget(parent), close_(new WindowButton(WindowButton::Role::close, this)),
      minimise_(new WindowButton(WindowButton::Role::minimise, this)), toggle_(new SidebarToggle(this)) {
    setFixedHeight(qRound(bezelHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    WindowDragArea::install(this);
    // Centres the button: 56 / 2 - 12 / 2 puts its top at 22 and its centre at 28.
    const int buttonTop = qRound(bezelHeight / 2 - WindowButton::diameter / 2);
    close_->move(qRound(bezelLightsLeft), buttonTop);
    minimise_->move(qRound(bezelLightsLeft + WindowButton::spacing), buttonTop);
    toggle_->move(qRound(bezelToggleLeft), qRound((bezelHeight - bezelToggle) / 2));
    // window() is looked up at the click, so the button acts on the window holding the strip at
    // that moment.
    connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(minimise_, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    // The state is captured by reference and has to outlive the strip; the connection ends with
    // the strip.
    connect(toggle_, &QAbstractButton::clicked, this,
            [&state] { state.setSidebarCollapsed(!state.sidebarCollapsed()); });
}

void TopBezel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::alt);
}

} // namespace quorvel
