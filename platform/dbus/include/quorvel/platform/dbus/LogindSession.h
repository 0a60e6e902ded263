// This program's login session as logind sees it, followed on the system bus: whether it is the
// active one of its seat ("Active") and whether its screen is locked ("LockedHint", which the desktop's
// locker sets). A session the user switched away from (to another user's session, the greeter, a
// console) must neither read the keyboards nor type: its keys are someone else's then. Neither may a
// locked one: its keys are the locker's.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace quorvel::dbus {

class LogindSession final : public QObject {
    Q_OBJECT
public:
    // `sessionPath`: logind's object of the session; empty: this process's own, asked of logind.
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
    void follow(const QString& path);
    void read(const QString& property);
    void apply(const QString& property, bool value);

    QDBusConnection bus_;
    QString path_;
    bool active_ = true;
    bool locked_ = false;
};

} // namespace quorvel::dbus
