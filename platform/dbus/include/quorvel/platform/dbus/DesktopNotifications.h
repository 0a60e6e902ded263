// Messages shown by the desktop itself, for when the application's own window is not there to show
// them: a notification of the desktop's notification service (org.freedesktop.Notifications on the
// session bus), one per message. The call never waits: a desktop without the service, or without a
// session bus, shows nothing, which is logged once.
#pragma once

#include <QObject>
#include <QString>

namespace quorvel::dbus {

class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifications(QObject* parent = nullptr);

    void notify(const QString& text);

    static QString serviceName();
    static QString objectPath();
    static QString interfaceName();

signals:
    // The service's answer to a notification: its identifier, or the error's name.
    void shown(uint id);
    void failed(const QString& error);

private:
    bool failureLogged_ = false;
};

} // namespace quorvel::dbus
