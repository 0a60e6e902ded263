// The desktop backend for X11 sessions: the global keys (XInput 2), keystrokes (XTest), the frontmost
// application (EWMH), the focused element (AT-SPI), the permissions they need and the screen lock
// (logind and the session's screen saver, on D-Bus), behind the interfaces core owns. One display connection
// serves them all; when it breaks, the key source says so, and the connection opens again when next needed.
// Main thread only.
#pragma once

#include "quorvel/core/audio/RecorderError.h"
#include "quorvel/core/desktop/DesktopIntegration.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvel::x11 {

class X11Desktop final : public DesktopIntegration {
public:
    // An empty name means $DISPLAY. `microphone` answers for the microphone, which the X server does
    // not govern (the capture source's checkAccess; none: granted).
    explicit X11Desktop(QString displayName = {}, std::function<MicrophoneAccess()> microphone = {});
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    QString sessionName() const override { return QStringLiteral("X11"); }
    KeyEventSource& keySource() override;
    KeySynthesizer& keys() override;
    FrontmostApplication& frontmost() override;
    FocusInspector& focus() override;
    // The system clipboard through Qt (created on first use; needs the QGuiApplication).
    Pasteboard& pasteboard() override;
    PermissionProbe& permissions() override;
    ScreenLock& screenLock() override;

    // Switches the session's accessibility bus on: what granting Accessibility means here.
    void requestAccessibility();
    void requestAccess() override { requestAccessibility(); }

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace quorvel::x11
