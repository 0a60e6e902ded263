/*
 * Follows one logind session and keeps whether it is active and locked, emitting a signal when
 * either changes. The constructor settles which session that is: the path it was given, the one
 * logind finds for this process, or the user's display session. All of these end in follow, which
 * subscribes to changes and reads both properties once. The calls are asynchronous, so the stored
 * values keep their initial state until the answers come.
 */
#include "quorvel/platform/dbus/LogindSession.h"

#include "SessionLogging.h"

#include <QDBusArgument>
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
const QString managerPath = u"/org/freedesktop/login1"_s;
const QString managerInterface = u"org.freedesktop.login1.Manager"_s;
const QString sessionInterface = u"org.freedesktop.login1.Session"_s;
const QString propertiesInterface = u"org.freedesktop.DBus.Properties"_s;
const QString activeProperty = u"Active"_s;
const QString lockedProperty = u"LockedHint"_s;

} // namespace

LogindSession::LogindSession(QDBusConnection systemBus, QString sessionPath, QObject* parent)
    : QObject(parent), bus_(std::move(systemBus)) {
    // Without a connection nothing is asked or followed, and no change is ever signalled from
    // here.
    if (!bus_.isConnected()) return;
    if (!sessionPath.isEmpty()) {
        follow(sessionPath);
        return;
    }
    QDBusMessage ask =
        QDBusMessage::createMethodCall(service, managerPath, managerInterface, u"GetSessionByPID"_s);
    ask << uint(::getpid());
    // Only the NoSessionForPID error leads on to the display session; after another error no
    // session is followed and the initial values stand.
    whenAnswered(ask, [this](const QDBusPendingCall& call) {
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        if (!reply.isError()) {
            follow(reply.value().path());
        } else if (reply.error().name() == u"org.freedesktop.login1.NoSessionForPID"_s) {
            // Started by the user's service manager (an app-*.scope of the desktop's menu or autostart),
            // outside any session: logind's own choice for such a process is the user's display session.
            followDisplaySession(reply.error().message());
        } else {
            qCInfo(lcSession).noquote() << u"Not in a login session logind knows (%1): it counts as in front "
                                           u"and unlocked"_s.arg(reply.error().message());
        }
    });
}

// Takes two calls, the second built from the answer to the first: GetUser gives the object path of
// this uid, and that object's Display property names the session. Whichever step fails, the log
// line carries both the first refusal, passed in as why, and the reason found here.
void LogindSession::followDisplaySession(const QString& why) {
    const auto none = [why](const QString& reason) {
        qCInfo(lcSession).noquote() << u"Not in a login session logind knows (%1), and %2: it counts as in "
                                       u"front and unlocked"_s.arg(why, reason);
    };
    QDBusMessage ask = QDBusMessage::createMethodCall(service, managerPath, managerInterface, u"GetUser"_s);
    ask << uint(::getuid());
    whenAnswered(ask, [this, why, none](const QDBusPendingCall& call) {
        const QDBusPendingReply<QDBusObjectPath> user = call;
        if (user.isError()) return none(u"logind knows no user of ours (%1)"_s.arg(user.error().message()));
        QDBusMessage read =
            QDBusMessage::createMethodCall(service, user.value().path(), propertiesInterface, u"Get"_s);
        read << u"org.freedesktop.login1.User"_s << u"Display"_s;
        whenAnswered(read, [this, why, none](const QDBusPendingCall& call) {
            const QDBusPendingReply<QDBusVariant> reply = call;
            if (reply.isError())
                return none(u"the user's display session is unknown (%1)"_s.arg(reply.error().message()));
            // (so): the session's id and object; "" and "/" when the user has none.
            const QVariant display = reply.value().variant();
            QString id;
            QDBusObjectPath path;
            // Qt hands over a structure it has no registered type for as a QDBusArgument still to
            // be unpacked. The signature is checked before reading, so a value of another shape
            // leaves id and path empty and ends as no display session.
            if (display.userType() == qMetaTypeId<QDBusArgument>()) {
                // Must stay const: the const overloads of beginStructure and endStructure read,
                // the others write.
                const auto argument = display.value<QDBusArgument>();
                if (argument.currentSignature() == u"(so)"_s) {
                    argument.beginStructure();
                    argument >> id >> path;
                    argument.endStructure();
                }
            }
            if (id.isEmpty() || path.path().isEmpty() || path.path() == u"/"_s)
                return none(u"the user has no display session"_s);
            qCInfo(lcSession).noquote()
                << u"Not in a login session of its own (%1): following the user's display session %2 (%3), "
                   u"the one logind picks for the user's processes outside a session"_s.arg(why, id,
                                                                                            path.path());
            follow(path.path());
        });
    });
}

void LogindSession::follow(const QString& path) {
    path_ = path;
    // Subscribing comes before the two reads, so a change that happens while they are under way is
    // still announced. path_ must be set first, as read uses it too.
    bus_.connect(service, path_, propertiesInterface, u"PropertiesChanged"_s, this,
                 SLOT(propertiesChanged(QDBusMessage)));
    read(activeProperty);
    read(lockedProperty);
}

void LogindSession::read(const QString& property) {
    QDBusMessage ask = QDBusMessage::createMethodCall(service, path_, propertiesInterface, u"Get"_s);
    ask << sessionInterface << property;
    whenAnswered(ask, [this, property](const QDBusPendingCall& call) {
        const QDBusPendingReply<QDBusVariant> reply = call;
        // A failed read leaves the stored value as it was.
        if (!reply.isError()) apply(property, reply.value().variant().toBool());
    });
}

// Sends the call and runs the handler once when the reply or an error arrives, so handlers must
// check for errors themselves. The watcher is a child of this object, which is also the
// connection's context: if the object is destroyed first, the handler never runs and its captured
// this is not used.
void LogindSession::whenAnswered(const QDBusMessage& ask,
                                 std::function<void(const QDBusPendingCall&)> answered) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answered = std::move(answered)](QDBusPendingCallWatcher* call) {
                // Deletion is deferred because the watcher is still emitting its signal, and the
                // handler reads the reply from it next.
                call->deleteLater();
                answered(*call);
            });
}

void LogindSession::propertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal carries the interface name, a map of changed values and a list of names without
    // values. The same object can announce properties of other interfaces, which are skipped here.
    if (arguments.size() < 3 || arguments[0].toString() != sessionInterface) return;
    // The nested map arrives still packed in a QDBusArgument, which qdbus_cast unpacks. With
    // {Active: false} and [LockedHint], Active is applied at once and LockedHint is read again.
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    const QStringList invalidated = arguments[2].toStringList();
    for (const QString& property : {activeProperty, lockedProperty}) {
        if (const auto it = changed.constFind(property); it != changed.constEnd())
            apply(property, it->toBool());
        else if (invalidated.contains(property))
            read(property); // announced as changed without its value
    }
}

// Values from reads and from announcements both end here. Comparing with the stored value first
// means that a read which repeats an announcement emits nothing. Any property other than Active is
// taken as the lock hint, so a third property would need a branch of its own.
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
