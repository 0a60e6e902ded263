/*
 * Chooses the surface for the session and supplies the plain Qt one. forSession() tries the
 * overlay layer first when told the session is Wayland and otherwise goes on to forPlatform(),
 * which takes X11 only where there is a live connection. The X11 surface runs the prepare() found
 * here before its own steps, so a flag changed here reaches it too.
 */
#include "QtPillSurface.h"

#include "WaylandPillSurface.h"
#include "X11PillSurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>

namespace quorvel {
namespace {
Q_LOGGING_CATEGORY(lcPill, "quorvel.pill")
}

std::unique_ptr<PillSurface> PillSurface::forPlatform() {
    // The offscreen platform may answer as an X11 application too, without a connection.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) return std::make_unique<X11PillSurface>(x11->connection());
    return std::make_unique<QtPillSurface>();
}

std::unique_ptr<PillSurface> PillSurface::forSession(bool wayland) {
    if (wayland) {
        QString why;
        if (auto surface = WaylandPillSurface::connect(&why)) {
            qCInfo(lcPill) << "Pill: on the compositor's overlay layer";
            return surface;
        }
        // GNOME's compositor, for one: the application is an XWayland client, and so is its panel.
        qCInfo(lcPill).noquote() << "Pill: no overlay layer here (" << why
                                 << "); a window of its own instead";
    }
    return forPlatform();
}

void QtPillSurface::prepare(QWidget& panel) {
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    // Without this Qt would activate the panel on show and take the focus from the window in use.
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    panel.setFocusPolicy(Qt::NoFocus);
}

void QtPillSurface::raise(QWidget& panel) {
    panel.raise();
}

std::optional<QPoint> QtPillSurface::pointer() const {
    // Unlike the overlay's answer this one is never empty, so position() looks for a screen at
    // whatever point Qt reports.
    return QCursor::pos();
}

} // namespace quorvel
