// Whether this program's login session is the active one of its seat (logind's "Active"), followed
// on the system bus. A session the user switched away from (to another user's session, the greeter, a
// console) must neither read the keyboards nor type: its keys are someone else's then.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;

namespace quorvel::wayland {

class LogindSession final : public QObject {
    Q_OBJECT
public:
    // `sessionPath`: logind's object of the session; empty: this process's own, asked of logind.
    // Until logind has answered, and where there is no logind or no session, the session counts as
    // active.
    explicit LogindSession(QDBusConnection systemBus = QDBusConnection::systemBus(), QString sessionPath = {},
                           QObject* parent = nullptr);

    bool isActive() const { return active_; }

signals:
    void activeChanged(bool active);

private slots:
    void propertiesChanged(const QDBusMessage& message);

private:
    void follow(const QString& path);
    void readActive();
    void setActive(bool active);

    QDBusConnection bus_;
    QString path_;
    bool active_ = true;
};

} // namespace quorvel::wayland
