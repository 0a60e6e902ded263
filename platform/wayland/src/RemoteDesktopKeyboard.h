// Keystrokes through the desktop's RemoteDesktop portal: a session with the keyboard, started once
// with the user's consent. Its restore token is kept (in the data folder), so that later sessions
// start without the dialog for as long as the user does not revoke it. Keys go as the kernel's key
// codes (NotifyKeyboardKeycode), which the compositor reads through its own layout. The session asks
// for the desktop's clipboard too, where the portal has one (PortalClipboard uses it).
#pragma once

#include "KeyInjector.h"
#include "PortalSession.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace quorvel::wayland {

class RemoteDesktopKeyboard final : public QObject, public KeyInjector {
    Q_OBJECT
public:
    enum class State { idle, starting, started, refused, revoked, unavailable };

    // The restore token lives in `tokenPath`.
    RemoteDesktopKeyboard(QDBusConnection bus, QString tokenPath, QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    static bool isOffered(QDBusConnection bus);
    // Whether a restore token from an earlier consent is kept: then starting asks no one.
    bool hasRestoreToken() const;

    // Starts the session (the desktop asks the user unless a restore token still holds); does
    // nothing while one runs or starts.
    void start();
    State state() const { return state_; }

    bool isReady() const override { return state_ == State::started; }
    // The session's handle while it runs with the desktop's clipboard granted (Clipboard portal), else empty.
    QString clipboardSession() const;
    bool key(int evdevCode, bool pressed) override;

signals:
    void stateChanged();

private:
    void setState(State state);
    void fail(PortalResponse response, const QString& step, const QString& error);
    void dropSession();

    QDBusConnection bus_;
    QString tokenPath_;
    std::unique_ptr<PortalSession> session_;
    State state_ = State::idle;
    bool clipboard_ = false;
};

} // namespace quorvel::wayland
