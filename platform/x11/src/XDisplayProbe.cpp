#include "quorvel/platform/x11/XDisplayProbe.h"

#include <X11/Xlib.h>

namespace quorvel::x11 {

bool canOpenDisplay(QString* why) {
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty()) {
        if (why) *why = QStringLiteral("no X display is set (DISPLAY)");
        return false;
    }
    Display* display = XOpenDisplay(name.constData());
    if (!display) {
        if (why) *why = QStringLiteral("the X display %1 cannot be opened").arg(QString::fromLocal8Bit(name));
        return false;
    }
    XCloseDisplay(display);
    return true;
}

} // namespace quorvel::x11
