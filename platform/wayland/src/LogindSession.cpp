/*
 * Tracks over D-Bus whether one logind session is active, assuming at first that it is. The
 * constructor takes the given path or asks logind for the session of this process, and both ways
 * end in follow(), which subscribes to property changes and then reads the current value. The
 * answer to that read and later change signals meet in setActive(), the one place that emits
 * activeChanged. Method calls are asynchronous, so their answers arrive through the event loop.
 */
#include "LogindSession.h"

#include "WaylandLogging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::wayland {
namespace {

const QString service = u"org.freedesktop.login1"_s;
const QString sessionInterface = u"org.freedesktop.login1.Session"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;

} // namespace

LogindSession::LogindSession(QDBusConnection systemBus, QString sessionPath, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    // Without a bus active_ keeps its initial true and activeChanged is not emitted.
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
            qCInfo(lcWayland).noquote()
                << u"Not in a login session logind knows (%1): the keyboards are read "
                   u"whether or not it is in front"_s.arg(reply.error().message());
            return;
        }
        follow(reply.value().path());
    });
}

void LogindSession::follow(const QString& path) {
    path_ = path;
    // Subscribed before the first read, so that a switch happening between the two is not missed.
    bus_.connect(service, path_, propertiesInterface, u"PropertiesChanged"_s, this,
                 SLOT(propertiesChanged(QDBusMessage)));
    readActive();
}

void LogindSession::readActive() {
    QDBusMessage ask = QDBusMessage::createMethodCall(service, path_, propertiesInterface, u"Get"_s);
    ask << sessionInterface << u"Active"_s;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A failed read leaves the last known state standing.
        if (!reply.isError()) setActive(reply.value().variant().toBool());
    });
}

void LogindSession::propertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal covers every interface of the object, so those of others are passed over. Its
    // arguments are the interface, the changed values and the names changed without a value.
    if (arguments.size() < 3 || arguments[0].toString() != sessionInterface) return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    if (const auto it = changed.constFind(u"Active"_s); it != changed.constEnd())
        return setActive(it->toBool());
    // Announced as changed without its value: asked for.
    if (arguments[2].toStringList().contains(u"Active"_s)) readActive();
}

void LogindSession::setActive(bool active) {
    // The read and a signal may report the same state; only a real change goes on. As active_
    // starts true, a first answer of true emits nothing.
    if (active == active_) return;
    active_ = active;
    qCInfo(lcWayland) << (active ? "The login session is in front again: keys are read and typed"
                                 : "The login session is no longer in front: no keys are read or typed");
    emit activeChanged(active);
}

} // namespace quorvel::wayland
