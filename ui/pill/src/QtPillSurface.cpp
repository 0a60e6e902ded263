#include "QtPillSurface.h"

#include "X11PillSurface.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace quorvel {

std::unique_ptr<PillSurface> PillSurface::forPlatform() {
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return std::make_unique<X11PillSurface>(x11->connection());
    return std::make_unique<QtPillSurface>();
}

void QtPillSurface::prepare(QWidget& panel) {
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    panel.setFocusPolicy(Qt::NoFocus);
}

void QtPillSurface::raise(QWidget& panel) {
    panel.raise();
}

std::optional<QPoint> QtPillSurface::pointer() const {
    return QCursor::pos();
}

} // namespace quorvel
