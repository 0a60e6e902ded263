// Whether the X display of DISPLAY can be opened, asked before Qt starts (XWayland included).
#pragma once

#include <QString>

namespace quorvel::x11 {

// True when it opens; else `why`, when given, names the display and what failed.
bool canOpenDisplay(QString* why = nullptr);

} // namespace quorvel::x11
