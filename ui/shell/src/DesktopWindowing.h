// What the windows ask of the desktop beyond Qt: whether transparent window corners are drawn as such,
// and whether a window has an entry in the taskbar. On X11 through the window manager's standard
// properties; elsewhere the defaults stand.
#pragma once

class QWidget;

namespace quorvel::DesktopWindowing {

// Whether a compositing manager draws translucent windows as translucent (always true off X11).
bool hasCompositor();

// Lists the top-level `window` in the taskbar or leaves it out; before or after it is shown.
void setInTaskbar(QWidget* window, bool inTaskbar);

// Whether `window` asks to be left out of the taskbar (as set above; false off X11).
bool skipsTaskbar(const QWidget* window);

} // namespace quorvel::DesktopWindowing
