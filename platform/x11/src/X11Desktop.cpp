#include "quorvel/platform/x11/X11Desktop.h"

#include "OwnKeyEvents.h"
#include "X11Clipboard.h"
#include "X11Connection.h"
#include "X11FrontmostApplication.h"
#include "X11KeySource.h"
#include "X11KeySynthesizer.h"
#include "quorvel/core/desktop/DesktopEntries.h"
#include "quorvel/core/desktop/FrontmostFallback.h"
#include "quorvel/platform/atspi/AtSpiFocusInspector.h"
#include "quorvel/platform/atspi/AtSpiFrontmostApplication.h"
#include "quorvel/platform/dbus/LogindSession.h"
#include "quorvel/platform/dbus/SessionScreenLock.h"

namespace quorvel::x11 {
namespace {

// Accessibility is keystrokes (XTest) and the focused field (the accessibility bus switched on);
// Input Monitoring is the XInput 2 extension the global keys come through.
class X11PermissionProbe final : public PermissionProbe {
public:
    X11PermissionProbe(X11Connection& connection, atspi::AtSpiFocusInspector& atspi,
                       std::function<MicrophoneAccess()> microphone)
        : connection_(connection), atspi_(atspi), microphone_(std::move(microphone)) {}

    bool isGranted(Permission permission) override {
        switch (permission) {
        case Permission::microphone:
            return !microphone_ || microphone_() == MicrophoneAccess::granted;
        case Permission::accessibility:
            return connection_.ensureOpen() && connection_.hasXTest() && atspi_.isEnabled();
        case Permission::inputMonitoring:
            return connection_.ensureOpen() && connection_.hasXInput2();
        }
        return false;
    }

    // Switching the accessibility bus on is the one thing this desktop can do for the user.
    bool canRequest(Permission permission) const override { return permission == Permission::accessibility; }

    QString instructions(Permission permission) const override {
        switch (permission) {
        case Permission::microphone: {
            const QString message = microphone_ ? microphoneAccessMessage(microphone_()) : QString();
            return !message.isEmpty() ? message
                                      : QStringLiteral("Connect a microphone and check that Settings → Sound "
                                                       "lists it as an input device.");
        }
        case Permission::accessibility:
            return QStringLiteral(
                "quorvel types into other applications and checks the focused text field through the "
                "desktop's accessibility support. Turn on assistive technologies: in Settings → "
                "Accessibility, or in a terminal with\n"
                "gsettings set org.gnome.desktop.interface toolkit-accessibility true\n"
                "then log out and back in. The X server must also offer the XTEST extension, as every "
                "standard X.Org server does.");
        case Permission::inputMonitoring:
            return QStringLiteral(
                "quorvel watches the push-to-talk key through the X server's XInput 2 extension, which "
                "this display does not offer. Log in to a standard X.Org session or a Wayland session and "
                "start quorvel there.");
        }
        return {};
    }

private:
    X11Connection& connection_;
    atspi::AtSpiFocusInspector& atspi_;
    std::function<MicrophoneAccess()> microphone_;
};

} // namespace

struct X11Desktop::Parts {
    Parts(QString display, std::function<MicrophoneAccess()> microphone)
        : displayName(display), connection(std::move(display)), keySource(connection, own),
          keys(connection, own), windowManagerFrontmost(connection, entries),
          frontmost(windowManagerFrontmost, accessibleFrontmost),
          permissions(connection, atspi, std::move(microphone)),
          screenLock(login, QDBusConnection::sessionBus()) {}

    QString displayName;
    X11Connection connection;
    OwnKeyEvents own;
    DesktopEntries entries;
    X11KeySource keySource;
    X11KeySynthesizer keys;
    X11FrontmostApplication windowManagerFrontmost;
    // Where the window manager does not say which window is active.
    atspi::AtSpiFrontmostApplication accessibleFrontmost;
    FrontmostFallback frontmost;
    atspi::AtSpiFocusInspector atspi;
    X11PermissionProbe permissions;
    // XInput 2's raw keys keep coming while a locker holds the keyboard: the lock is asked of logind and
    // of the session's screen saver.
    dbus::LogindSession login;
    dbus::SessionScreenLock screenLock;
    std::unique_ptr<X11Clipboard> pasteboard;
};

X11Desktop::X11Desktop(QString displayName, std::function<MicrophoneAccess()> microphone)
    : parts_(std::make_unique<Parts>(std::move(displayName), std::move(microphone))) {
    // A window manager that does not name the active window: the programs' events are followed from
    // now on, so that the first take knows where the focus is.
    if (!parts_->windowManagerFrontmost.isKnown()) parts_->accessibleFrontmost.start();
}

X11Desktop::~X11Desktop() = default;

KeyEventSource& X11Desktop::keySource() {
    return parts_->keySource;
}
KeySynthesizer& X11Desktop::keys() {
    return parts_->keys;
}
FrontmostApplication& X11Desktop::frontmost() {
    return parts_->frontmost;
}
FocusInspector& X11Desktop::focus() {
    return parts_->atspi;
}
Pasteboard& X11Desktop::pasteboard() {
    if (!parts_->pasteboard) parts_->pasteboard = std::make_unique<X11Clipboard>(parts_->displayName);
    return *parts_->pasteboard;
}
PermissionProbe& X11Desktop::permissions() {
    return parts_->permissions;
}
ScreenLock& X11Desktop::screenLock() {
    return parts_->screenLock;
}
void X11Desktop::requestAccessibility() {
    parts_->atspi.requestEnable();
}

} // namespace quorvel::x11
