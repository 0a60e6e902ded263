// One application per user: the first process takes a well-known name on the session bus; a later one
// asks the holder to come forward and ends. Two instances would delete each other's temporary files
// and lose each other's saves.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace quorvel {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.quorvel.Quorvel.Application")
public:
    // The application's id, shared with the developer hook's object (which sits one level up).
    static inline const QString serviceName = QStringLiteral("app.quorvel.Quorvel");
    static inline const QString objectPath = QStringLiteral("/app/quorvel/Quorvel/Application");
    static inline const QString interfaceName = QStringLiteral("app.quorvel.Quorvel.Application");

    enum class Role {
        primary,   // this process holds the name
        secondary, // another one does and was asked to come forward
        alone,     // no session bus: nothing to coordinate with
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    Role claim();

public slots:
    // Called over the bus by a later launch.
    Q_SCRIPTABLE void Activate();

signals:
    void activationRequested();

private:
    QDBusConnection bus_;
};

} // namespace quorvel
