// The frontmost application by EWMH: the window manager's active window, the program behind it
// (process, desktop-file id, window class) and its title.
#pragma once

#include "X11Connection.h"
#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/desktop/DesktopEntries.h"

#include <QElapsedTimer>

namespace quorvel::x11 {

class X11FrontmostApplication final : public FrontmostApplication {
public:
    X11FrontmostApplication(X11Connection& connection, DesktopEntries& entries);

    // bundleID: the desktop-file id the window names (GTK and KDE set one), or its Flatpak's, or the
    // desktop entry that claims its window class, else the window class itself. appName: that
    // entry's name, else the window class, else the program's file name.
    AppContext current() override;
    // The window manager's active window.
    std::optional<quint64> focusedWindow() override;
    // Whether the window manager says which window is active: it lists _NET_ACTIVE_WINDOW among the
    // EWMH hints it supports (looked at again after a second).
    bool isKnown() override;

private:
    X11Connection& connection_;
    DesktopEntries& entries_;
    bool supportsActiveWindow_ = false;
    QElapsedTimer supportLookedAt_;
};

} // namespace quorvel::x11
