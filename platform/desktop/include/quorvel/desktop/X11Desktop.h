// The desktop backend for X11 sessions: the global keys (XInput 2), keystrokes (XTest), the frontmost
// application (EWMH), the focused element (AT-SPI) and the permissions they need, behind the
// interfaces core owns. One display connection serves them all; when it breaks, the key source says
// so, and the connection opens again when next needed. Main thread only.
#pragma once

#include "quorvel/core/AppContext.h"
#include "quorvel/core/FocusInspector.h"
#include "quorvel/core/KeyEventSource.h"
#include "quorvel/core/KeySynthesizer.h"
#include "quorvel/core/Permissions.h"
#include "quorvel/core/RecorderError.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvel::desktop {

class X11Desktop {
public:
    // An empty name means $DISPLAY. `microphone` answers for the microphone, which the X server does
    // not govern (the capture source's checkAccess; none: granted).
    explicit X11Desktop(QString displayName = {}, std::function<MicrophoneAccess()> microphone = {});
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    KeyEventSource& keySource();
    KeySynthesizer& keys();
    FrontmostApplication& frontmost();
    FocusInspector& focus();
    PermissionProbe& permissions();

    // Switches the session's accessibility bus on: what granting Accessibility means here.
    void requestAccessibility();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace quorvel::desktop
