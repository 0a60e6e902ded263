#include "quorvel/platform/dbus/LogindSession.h"

#include "SessionLogging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::dbus {
namespace {

const QString service = u"org.freedesktop.login1"_s;
const QString sessionInterface = u"org.freedesktop.login1.Session"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString activeProperty = u"Active"_s;
const QString lockedProperty = u"LockedHint"_s;

} // namespace

LogindSession::LogindSession(QDBusConnection systemBus, QString sessionPath, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    if (!bus_.isConnected()) return;
    if (!sessionPath.isEmpty()) {
        follow(sessionPath);
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        service, u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s);
    ask << uint(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (reply.isError()) {
            qCInfo(lcSession).noquote() << u"Not in a login session logind knows (%1): it counts as in front "
                                           u"and unlocked"_s.arg(reply.error().message());
            return;
        }
        follow(reply.value().path());
    });
}

void LogindSession::follow(const QString& path) {
    path_ = path;
    bus_.connect(service, path_, propertiesInterface, u"PropertiesChanged"_s, this,
                 SLOT(propertiesChanged(QDBusMessage)));
    read(activeProperty);
    read(lockedProperty);
}

void LogindSession::read(const QString& property) {
    QDBusMessage ask = QDBusMessage::createMethodCall(service, path_, propertiesInterface, u"Get"_s);
    ask << sessionInterface << property;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, property](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (!reply.isError()) apply(property, reply.value().variant().toBool());
            });
}

void LogindSession::propertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || arguments[0].toString() != sessionInterface) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    const QStringList invalidated = arguments[2].toStringList();
    for (const QString& property : {activeProperty, lockedProperty}) {
        if (const auto it = changed.constFind(property); it != changed.constEnd())
            apply(property, it->toBool());
        else if (invalidated.contains(property))
            read(property); // announced as changed without its value
    }
}

void LogindSession::apply(const QString& property, bool value) {
    if (property == activeProperty) {
        if (value == active_) return;
        active_ = value;
        qCInfo(lcSession) << (value ? "The login session is in front again: keys are read and typed"
                                    : "The login session is no longer in front: no keys are read or typed");
        emit activeChanged(value);
    } else {
        if (value == locked_) return;
        locked_ = value;
        qCInfo(lcSession) << (value ? "logind: the screen is locked" : "logind: the screen is unlocked");
        emit lockedChanged(value);
    }
}

} // namespace quorvel::dbus
