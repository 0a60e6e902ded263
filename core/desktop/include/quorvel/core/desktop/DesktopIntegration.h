// One desktop session's backend as the dictation services use it: its keyboard, keystrokes, frontmost
// application, focused element, clipboard, the permissions they need and whether the screen is locked.
// The X11 and Wayland backends implement it; which one serves is chosen at run time. Main thread only.
#pragma once

#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/KeyEventSource.h"
#include "quorvel/core/desktop/KeySynthesizer.h"
#include "quorvel/core/desktop/Pasteboard.h"
#include "quorvel/core/desktop/Permissions.h"
#include "quorvel/core/desktop/ScreenLock.h"

#include <QString>

namespace quorvel {

class DesktopIntegration {
public:
    virtual ~DesktopIntegration() = default;

    // "X11" or "Wayland", for the log and the permission texts.
    virtual QString sessionName() const = 0;

    virtual KeyEventSource& keySource() = 0;
    virtual KeySynthesizer& keys() = 0;
    virtual FrontmostApplication& frontmost() = 0;
    virtual FocusInspector& focus() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual PermissionProbe& permissions() = 0;
    virtual ScreenLock& screenLock() = 0;

    // Asks the desktop for what Accessibility and Input Monitoring need, where it has a way to ask
    // (a consent dialog, switching accessibility on); the answer shows in permissions() later.
    virtual void requestAccess() = 0;
};

} // namespace quorvel
