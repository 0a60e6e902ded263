// This program's login session as logind sees it, followed on the system bus: whether it is the
// active one of its seat ("Active") and whether its screen is locked ("LockedHint", which the desktop's
// locker sets). A session the user switched away from (to another user's session, the greeter, a
// console) must neither read the keyboards nor type: its keys are someone else's then. Neither may a
// locked one: its keys are the locker's.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

class QDBusMessage;
class QDBusPendingCall;

namespace quorvel::dbus {

class LogindSession final : public QObject {
    Q_OBJECT
public:
    // `sessionPath`: logind's object of the session; empty: this process's own, asked of logind, or,
    // where the process is in none (started by the user's service manager, as desktops start their
    // menus' applications), the user's display session, which logind picks for such processes.
    // Until logind has answered, and where there is no logind or no session, the session counts as
    // active and unlocked.
    explicit LogindSession(QDBusConnection systemBus = QDBusConnection::systemBus(), QString sessionPath = {},
                           QObject* parent = nullptr);

    bool isActive() const { return active_; }
    bool isLocked() const { return locked_; }

signals:
    void activeChanged(bool active);
    void lockedChanged(bool locked);

private slots:
    void propertiesChanged(const QDBusMessage& message);

private:
    void followDisplaySession(const QString& why);
    void follow(const QString& path);
    void read(const QString& property);
    void apply(const QString& property, bool value);
    void whenAnswered(const QDBusMessage& ask, std::function<void(const QDBusPendingCall&)> answered);

    QDBusConnection bus_;
    QString path_;
    bool active_ = true;
    bool locked_ = false;
};

} // namespace quorvel::dbus
