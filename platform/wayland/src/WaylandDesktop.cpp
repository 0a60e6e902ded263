#include "quorvel/platform/wayland/WaylandDesktop.h"

#include "EvdevKeySource.h"
#include "GlobalShortcutsKeySource.h"
#include "RemoteDesktopKeyboard.h"
#include "SessionClipboard.h"
#include "Uinput.h"
#include "VirtualKeyboard.h"
#include "WaylandFrontmostApplication.h"
#include "WaylandKeySource.h"
#include "WaylandLogging.h"
#include "WaylandPermissionProbe.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/desktop/DesktopEntries.h"
#include "quorvel/core/desktop/FrontmostFallback.h"
#include "quorvel/platform/atspi/AtSpiFocusInspector.h"
#include "quorvel/platform/atspi/AtSpiFrontmostApplication.h"
#include "quorvel/platform/dbus/LogindSession.h"
#include "quorvel/platform/dbus/SessionScreenLock.h"

#include <QDir>

#include <unistd.h>

namespace quorvel::wayland {
namespace {

QString defaultTokenPath() {
    return QDir(ModelPaths::appSupport()).filePath(QStringLiteral("remote-desktop-token"));
}

} // namespace

struct WaylandDesktop::Parts {
    explicit Parts(WaylandDesktopOptions o)
        : options(std::move(o)), login(options.systemBus, options.loginSessionPath), screenLock(login),
          ownInputAccess(options.inputAccess ? nullptr : kernelInputDevices()),
          layout(XkbLayout::fromNames()),
          evdev(options.inputFolder, options.inputAccess ? *options.inputAccess : *ownInputAccess,
                [this] { return layout.get(); }),
          portalKeys(GlobalShortcutsKeySource::isOffered(options.bus)
                         ? std::make_unique<GlobalShortcutsKeySource>(options.bus)
                         : nullptr),
          keySource(portalKeys.get(), evdev),
          remoteDesktop(RemoteDesktopKeyboard::isOffered(options.bus)
                            ? std::make_unique<RemoteDesktopKeyboard>(options.bus, options.tokenPath.isEmpty()
                                                                                       ? defaultTokenPath()
                                                                                       : options.tokenPath)
                            : nullptr),
          uinput(options.uinputOpener ? options.uinputOpener
                                      : [path = options.uinputPath](
                                            QString* error) { return createUinputKeyboard(path, error); }),
          compositorFrontmost(options.bus, entries), frontmost(compositorFrontmost, accessibleFrontmost),
          keys({.injector = [this] { return injector(); },
                .layout = [this] { return layout.get(); },
                .modifiersHeld =
                    [this] {
                        const auto held = evdev.heldKeys();
                        return held && (held->flags & ModifierFlag::deviceIndependentMask) != 0;
                    },
                .pasteboard = &clipboard(),
                .inTerminal = [this] { return AppCategoryRules::isTerminal(frontmost.current().bundleID); }}),
          permissions({.microphone = options.microphone,
                       .keysGranted = [this] { return keystrokesGranted(); },
                       .keysOffered = [this] { return remoteDesktop != nullptr; },
                       .inputGranted = [this] { return inputGranted(); },
                       .inputOffered = [this] { return portalKeys != nullptr; }}) {
        // Consent given before holds without a dialog: the session starts at once.
        if (remoteDesktop && remoteDesktop->hasRestoreToken()) remoteDesktop->start();
        // The keyboards' keys, and the virtual keyboard, are the user in front's: another user's after a
        // switch, or the greeter's.
        QObject::connect(&login, &dbus::LogindSession::activeChanged, &login, [this](bool active) {
            evdev.setPaused(!active);
            if (!active) uinput.release();
        });
        evdev.setPaused(!login.isActive());
    }

    KeyInjector* injector() {
        if (!login.isActive()) return nullptr;
        if (remoteDesktop && remoteDesktop->isReady()) return remoteDesktop.get();
        if (::access(options.uinputPath.toLocal8Bit().constData(), W_OK) == 0 || options.uinputOpener)
            return &uinput;
        return nullptr;
    }
    bool keystrokesGranted() {
        if (remoteDesktop && remoteDesktop->isReady()) return true;
        return options.uinputOpener ? uinput.isReady()
                                    : ::access(options.uinputPath.toLocal8Bit().constData(), W_OK) == 0;
    }
    bool inputGranted() {
        if (portalKeys && portalKeys->state() == GlobalShortcutsKeySource::State::bound) return true;
        return EvdevKeySource::canRead(options.inputFolder);
    }
    Pasteboard& clipboard() {
        if (options.pasteboard) return *options.pasteboard;
        if (!sessionClipboard) {
            sessionClipboard = std::make_unique<SessionClipboard>(options.bus, [this] {
                return remoteDesktop ? remoteDesktop->clipboardSession() : QString();
            });
        }
        return *sessionClipboard;
    }

    WaylandDesktopOptions options;
    dbus::LogindSession login;
    dbus::SessionScreenLock screenLock;
    std::unique_ptr<InputDeviceAccess> ownInputAccess;
    std::unique_ptr<XkbLayout> layout;
    EvdevKeySource evdev;
    std::unique_ptr<GlobalShortcutsKeySource> portalKeys;
    WaylandKeySource keySource;
    std::unique_ptr<RemoteDesktopKeyboard> remoteDesktop;
    UinputKeyInjector uinput;
    DesktopEntries entries;
    WaylandFrontmostApplication compositorFrontmost;
    // Where the compositor does not say (GNOME Shell in its default mode, KDE Plasma).
    atspi::AtSpiFrontmostApplication accessibleFrontmost;
    FrontmostFallback frontmost;
    std::unique_ptr<Pasteboard> sessionClipboard;
    VirtualKeyboard keys;
    atspi::AtSpiFocusInspector atspi;
    WaylandPermissionProbe permissions;
};

WaylandDesktop::WaylandDesktop(WaylandDesktopOptions options)
    : parts_(std::make_unique<Parts>(std::move(options))) {
    // Without foreign toplevels the compositor tells the focused window only where it is a GNOME Shell
    // in its unsafe mode: the programs' events are followed from now on, so that the first take knows
    // where the focus is.
    if (!parts_->compositorFrontmost.isKnown()) parts_->accessibleFrontmost.start();
}

WaylandDesktop::~WaylandDesktop() = default;

KeyEventSource& WaylandDesktop::keySource() {
    return parts_->keySource;
}
KeySynthesizer& WaylandDesktop::keys() {
    return parts_->keys;
}
FrontmostApplication& WaylandDesktop::frontmost() {
    return parts_->frontmost;
}
FocusInspector& WaylandDesktop::focus() {
    return parts_->atspi;
}
Pasteboard& WaylandDesktop::pasteboard() {
    return parts_->clipboard();
}
PermissionProbe& WaylandDesktop::permissions() {
    return parts_->permissions;
}
ScreenLock& WaylandDesktop::screenLock() {
    return parts_->screenLock;
}

void WaylandDesktop::requestAccess() {
    if (parts_->remoteDesktop) parts_->remoteDesktop->start();
    if (parts_->portalKeys && parts_->portalKeys->state() != GlobalShortcutsKeySource::State::bound)
        parts_->portalKeys->bind();
    // The focused field is read through AT-SPI, which must be switched on as on X11.
    parts_->atspi.requestEnable();
}

QString WaylandDesktop::keySourceKind() const {
    return QString::fromLatin1(parts_->keySource.kind());
}

QString WaylandDesktop::keystrokeKind() const {
    KeyInjector* injector = parts_->injector();
    if (!injector || !injector->isReady()) return QStringLiteral("none");
    return injector == parts_->remoteDesktop.get() ? QStringLiteral("portal") : QStringLiteral("uinput");
}

} // namespace quorvel::wayland
