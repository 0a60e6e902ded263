/*
 * Gets a keyboard session from the desktop and sends key events through it. start() runs a chain
 * of calls, CreateSession, SelectDevices, RequestClipboard (not waited for) and Start, where each
 * step begins in the callback of the last awaited one, and the state becomes `started` at its end.
 * A refusal or an error in an awaited step goes to fail(), which drops the session and settles the
 * state. key() and clipboardSession() check the state first, so they give false or an empty handle
 * until the chain is through.
 */
#include "RemoteDesktopKeyboard.h"

#include "WaylandLogging.h"
#include "quorvel/core/base/AtomicFile.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>

namespace quorvel::wayland {
namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// One bit of a device mask: tested with & in the answers, and sent alone as the types asked for.
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;

} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, QString tokenPath, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tokenPath_(std::move(tokenPath)) {}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() = default;

bool RemoteDesktopKeyboard::isOffered(QDBusConnection bus) {
    const auto types = portalProperty(std::move(bus), interfaceName, QStringLiteral("AvailableDeviceTypes"));
    // A mask of 3 offers the keyboard (3 & 1 is 1), a mask of 2 does not. With no portal there is
    // no value, and the answer is false.
    return types && (types->toUInt() & keyboardDevice);
}

bool RemoteDesktopKeyboard::hasRestoreToken() const {
    // The size of a file that does not exist is 0. This tells only that a token is kept, not that
    // the desktop still accepts it.
    return QFileInfo(tokenPath_).size() > 0;
}

void RemoteDesktopKeyboard::start() {
    // The other states, `refused`, `revoked` and `unavailable` among them, may start anew.
    if (state_ == State::starting || state_ == State::started) return;
    dropSession();
    session_ = std::make_unique<PortalSession>(bus_, interfaceName);
    connect(session_.get(), &PortalSession::closed, this, [this] {
        qCInfo(lcWayland) << "The desktop ended the remote-desktop keyboard; keystrokes need consent again";
        dropSession();
        setState(State::revoked);
    });
    setState(State::starting);
    // The callbacks below may use session_ without a test: dropping the session closes it, which
    // abandons its requests, so none of them runs once session_ is empty.
    session_->create({}, [this](PortalResponse response, const QString& error) {
        if (response != PortalResponse::success)
            return fail(response, QStringLiteral("CreateSession"), error);
        QVariantMap options{{QStringLiteral("types"), keyboardDevice},
                            {QStringLiteral("persist_mode"), persistUntilRevoked}};
        // On a first start there is no file: the open fails and the request goes without a token.
        QFile token(tokenPath_);
        if (token.open(QIODevice::ReadOnly)) {
            const QString saved = QString::fromUtf8(token.readAll()).trimmed();
            if (!saved.isEmpty()) options.insert(QStringLiteral("restore_token"), saved);
        }
        session_->request(
            QStringLiteral("SelectDevices"), {}, options,
            [this](PortalResponse response, const QVariantMap&, const QString& error) {
                if (response != PortalResponse::success)
                    return fail(response, QStringLiteral("SelectDevices"), error);
                // Before Start, as the portal wants it; a portal without a clipboard answers with an
                // error, and Start's results say whether it was granted.
                QDBusMessage clipboard = QDBusMessage::createMethodCall(
                    portalService, portalPath, clipboardPortalInterface, QStringLiteral("RequestClipboard"));
                clipboard << QVariant::fromValue(QDBusObjectPath(session_->handle())) << QVariantMap();
                bus_.send(clipboard);
                session_->request(
                    QStringLiteral("Start"), {QString()}, {},
                    [this](PortalResponse response, const QVariantMap& results, const QString& error) {
                        if (response != PortalResponse::success)
                            return fail(response, QStringLiteral("Start"), error);
                        // Success alone is not enough, since the answer names the devices granted.
                        // A missing "devices" reads as 0 and ends here too; passing `cancelled`
                        // makes the state `refused` rather than `unavailable`.
                        if (!(results.value(QStringLiteral("devices")).toUInt() & keyboardDevice)) {
                            return fail(PortalResponse::cancelled, QStringLiteral("Start"),
                                        QStringLiteral("the keyboard was not granted"));
                        }
                        // A token is good for one restore: the new one replaces it.
                        const QString token = results.value(QStringLiteral("restore_token")).toString();
                        // A failed write is only logged: this session goes on, and just the kept
                        // consent is lost. An empty token leaves the file as it is.
                        if (!token.isEmpty() && !AtomicFile::write(tokenPath_, token.toUtf8()))
                            qCInfo(lcWayland).noquote()
                                << "Cannot keep the remote-desktop consent in" << tokenPath_;
                        // Set before the state, so that a stateChanged listener gets the right
                        // answer from clipboardSession().
                        clipboard_ = results.value(QStringLiteral("clipboard_enabled")).toBool();
                        qCInfo(lcWayland) << "Keystrokes go through the remote-desktop portal"
                                          << (clipboard_ ? "and so does the clipboard" : "");
                        setState(State::started);
                    });
            });
    });
}

void RemoteDesktopKeyboard::fail(PortalResponse response, const QString& step, const QString& error) {
    qCInfo(lcWayland).noquote() << "No remote-desktop keyboard:" << step
                                << (error.isEmpty()
                                        ? (response == PortalResponse::cancelled ? QStringLiteral("refused")
                                                                                 : QStringLiteral("failed"))
                                        : error);
    // Dropped before the state is told: a listener may call start() at once, and a drop after that
    // would close the new session.
    dropSession();
    setState(response == PortalResponse::cancelled ? State::refused : State::unavailable);
}

QString RemoteDesktopKeyboard::clipboardSession() const {
    return state_ == State::started && clipboard_ && session_ ? session_->handle() : QString();
}

// True means the message was handed to the bus, not that the desktop has typed the key.
bool RemoteDesktopKeyboard::key(int evdevCode, bool pressed) {
    if (state_ != State::started || !session_) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, interfaceName,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    // The C++ types make the D-Bus signature: an object path, a map, an int and a uint. That is
    // why `pressed` becomes a uint; a bool would go out as another type.
    call << QVariant::fromValue(QDBusObjectPath(session_->handle())) << QVariantMap() << evdevCode
         << uint(pressed ? 1 : 0);
    // Sent, not waited for: calls on one connection arrive in the order sent.
    return bus_.send(call);
}

void RemoteDesktopKeyboard::dropSession() {
    clipboard_ = false;
    if (!session_) return;
    session_->close();
    // This can run inside the session's own signal or callback, so the object is deleted from the
    // event loop, while session_ is empty at once.
    session_.release()->deleteLater();
}

void RemoteDesktopKeyboard::setState(State state) {
    // Setting the same state again emits nothing.
    if (state_ == state) return;
    state_ = state;
    emit stateChanged();
}

} // namespace quorvel::wayland
