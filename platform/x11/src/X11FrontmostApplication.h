// The frontmost application by EWMH: the window manager's active window, the program behind it
// (process, desktop-file id, window class) and its title.
#pragma once

#include "X11Connection.h"
#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/desktop/DesktopEntries.h"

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

private:
    X11Connection& connection_;
    DesktopEntries& entries_;
};

} // namespace quorvel::x11
