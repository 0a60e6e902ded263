// The desktop backend for Wayland sessions. Global keys come through the desktop's GlobalShortcuts
// portal where it has one, else from the kernel's input devices; keystrokes through the RemoteDesktop
// portal's keyboard (consent asked once and remembered), else a uinput virtual keyboard; the
// frontmost application from the compositor where it tells; the focused element through AT-SPI, as
// on X11. While the login session is not the one in front (logind), the keyboards are not read and
// nothing is typed; whether its screen is locked is logind's word too. Main thread only.
#pragma once

#include "quorvel/core/audio/RecorderError.h"
#include "quorvel/core/desktop/DesktopIntegration.h"

#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>

namespace quorvel::wayland {

class InputDeviceAccess;
class UinputDevice;

struct WaylandDesktopOptions {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Where logind is asked whether the login session is in front and locked, and the session's object
    // there (empty: this process's own).
    QDBusConnection systemBus = QDBusConnection::systemBus();
    QString loginSessionPath;
    QString inputFolder = QStringLiteral("/dev/input");
    QString uinputPath = QStringLiteral("/dev/uinput");
    // Where the portal's restore token is kept; empty: "remote-desktop-token" in the data folder.
    QString tokenPath;
    // The capture source's answer for the microphone (none: granted).
    std::function<MicrophoneAccess()> microphone;
    // For tests: how event devices are read and the virtual keyboard is made (none: the kernel's).
    InputDeviceAccess* inputAccess = nullptr;
    std::function<std::unique_ptr<UinputDevice>(QString* error)> uinputOpener;
    // For tests: the clipboard (none: the system clipboard through Qt, made on first use).
    Pasteboard* pasteboard = nullptr;
};

class WaylandDesktop final : public DesktopIntegration {
public:
    explicit WaylandDesktop(WaylandDesktopOptions options = {});
    ~WaylandDesktop() override;
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    QString sessionName() const override { return QStringLiteral("Wayland"); }
    KeyEventSource& keySource() override;
    KeySynthesizer& keys() override;
    FrontmostApplication& frontmost() override;
    FocusInspector& focus() override;
    Pasteboard& pasteboard() override;
    PermissionProbe& permissions() override;
    ScreenLock& screenLock() override;
    // Starts the RemoteDesktop session and binds the shortcuts, where the portals are there: the
    // desktop shows its consent dialogs (none for a consent already remembered).
    void requestAccess() override;

    // Which ways are in use now, for the log and the tests: "portal", "evdev", "uinput" or "none".
    QString keySourceKind() const;
    QString keystrokeKind() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace quorvel::wayland
