// Whether this login session's screen is locked: logind's LockedHint of the session and, where a bus
// for it is given, the session's screen saver service as well (org.freedesktop.ScreenSaver: GetActive
// and ActiveChanged), which some X11 desktops' lockers answer without setting logind's hint. A service
// that is absent, or answers with an error, says unlocked; one that appears later is asked then.
#pragma once

#include "quorvel/core/desktop/ScreenLock.h"

#include <QDBusConnection>

#include <optional>

class QDBusServiceWatcher;

namespace quorvel::dbus {

class LogindSession;

class SessionScreenLock final : public ScreenLock {
    Q_OBJECT
public:
    // `login` outlives this object.
    explicit SessionScreenLock(LogindSession& login,
                               std::optional<QDBusConnection> screenSaverBus = std::nullopt,
                               QObject* parent = nullptr);
    ~SessionScreenLock() override;

    bool isLocked() const override { return loginLocked_ || screenSaverActive_; }

private slots:
    void screenSaverActiveChanged(bool active);

private:
    void readScreenSaver();
    void update(bool loginLocked, bool screenSaverActive);

    std::optional<QDBusConnection> bus_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool loginLocked_ = false;
    bool screenSaverActive_ = false;
};

} // namespace quorvel::dbus
