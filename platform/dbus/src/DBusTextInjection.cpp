/*
 * Receives texts from the session bus, asks the bus daemon which user sent each, and hands on
 * those of this process's own user. Both ways in meet in admit(): a signal comes without a
 * verdict, as nobody awaits a reply, while a method call brings one that sends the reply later.
 * The daemon's answer arrives through the event loop, so no text gets through unless that runs.
 * listen() comes first: it stores the receiver and sets listening_, by which the destructor knows
 * whether to withdraw from the bus.
 */
#include "quorvel/platform/dbus/DBusTextInjection.h"

#include "quorvel/core/base/ApplicationId.h"
#include "quorvel/core/base/Logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVirtualObject>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::dbus {
namespace {

QString accessDenied() {
    return QDBusError::errorString(QDBusError::AccessDenied);
}

} // namespace

// The object that serves the method; its answer waits for the check of the caller.
class DBusTextInjection::Object final : public QDBusVirtualObject {
public:
    explicit Object(DBusTextInjection& owner) : owner_(owner) {}

    QString introspect(const QString&) const override {
        return u"  <interface name=\"%1\">\n    <method name=\"%2\">\n"
               u"      <arg name=\"text\" type=\"s\" direction=\"in\"/>\n    </method>\n  </interface>\n"_s
                   .arg(interfaceName(), memberName());
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // False leaves the message to Qt, which answers the caller with an error; true means the
        // reply is this object's own duty.
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != interfaceName() ||
            message.member() != memberName())
            return false;
        // The connection is only lent for this call, but the reply goes out later; the copy refers
        // to the same connection.
        QDBusConnection bus(connection);
        // admit() reads the first argument unchecked, so anything but a single string has to stop
        // here.
        if (message.signature() != u"s"_s) {
            bus.send(message.createErrorReply(QDBusError::InvalidArgs, u"inject takes one string"_s));
            return true;
        }
        owner_.admit(message, [bus, message](const QString& error, const QString& reason) mutable {
            bus.send(error.isEmpty() ? message.createReply() : message.createErrorReply(error, reason));
        });
        return true;
    }

private:
    DBusTextInjection& owner_;
};

DBusTextInjection::DBusTextInjection(QObject* parent) : QObject(parent) {}

DBusTextInjection::~DBusTextInjection() {
    if (!listening_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath());
    bus.unregisterService(busName());
}

QString DBusTextInjection::busName() {
    return applicationId() + u".debug"_s;
}

QString DBusTextInjection::objectPath() {
    // The id app.quorvel.Quorvel becomes /app/quorvel/Quorvel.
    return u'/' + applicationId().replace(u'.', u'/');
}

QString DBusTextInjection::interfaceName() {
    return applicationId() + u".debug"_s;
}

QString DBusTextInjection::memberName() {
    return u"inject"_s;
}

bool DBusTextInjection::listen(Receiver onText) {
    onText_ = std::move(onText);
    // A second call only replaces the receiver; nothing is registered twice.
    if (listening_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Any sender and any object path: what counts is who the sender is, asked of the bus below.
    if (!bus.isConnected() || !bus.connect(QString(), QString(), interfaceName(), memberName(), this,
                                           SLOT(signalReceived(QDBusMessage)))) {
        qCCritical(lcDictation).noquote()
            << u"debug-inject: cannot listen on the session bus (%1)"_s.arg(bus.lastError().message());
        return false;
    }
    listening_ = true;
    object_ = std::make_unique<Object>(*this);
    // The object goes up before the name, so whoever finds the name finds the object behind it.
    // Failing here still returns true, since the signal is already connected.
    if (!bus.registerVirtualObject(objectPath(), object_.get()) || !bus.registerService(busName())) {
        qCInfo(lcDictation).noquote()
            << u"debug-inject: %1 is held by another program; only the signal is heard"_s.arg(busName());
    }
    return true;
}

void DBusTextInjection::signalReceived(const QDBusMessage& message) {
    // A signal with other arguments is dropped without a word, and the empty verdict tells admit()
    // that no one waits.
    if (message.signature() == u"s"_s) admit(message, {});
}

void DBusTextInjection::admit(const QDBusMessage& message, Verdict verdict) {
    const auto refuse = [verdict](const QString& reason, const QString& error = accessDenied()) {
        qCCritical(lcDictation).noquote() << u"debug-inject: refused a text "_s + reason;
        if (verdict) verdict(error, reason);
    };
    // Relies on both callers having checked the signature: constFirst() needs a list that is not
    // empty.
    const QString text = message.arguments().constFirst().toString();
    if (text.size() > maxTextLength)
        return refuse(u"of %1 characters (at most %2)"_s.arg(text.size()).arg(maxTextLength));

    // The bus daemon knows the sender's user from its socket.
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                      u"org.freedesktop.DBus"_s, u"GetConnectionUnixUser"_s);
    // In a received message, service() is the sender's unique name on the bus.
    ask << message.service();
    // Asked without blocking. As a child of this object the watcher dies with it, so a late answer
    // cannot reach a destroyed receiver.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, text, refuse, verdict](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> user = *call;
                if (user.isError())
                    return refuse(u"whose sender the bus cannot name (%1)"_s.arg(user.error().message()));
                if (user.value() != ::geteuid())
                    return refuse(u"from user %1, not this user"_s.arg(user.value()));
                // An empty string means the receiver took the text; anything else is its reason
                // for turning it away.
                const QString refusal = onText_ ? onText_(text) : QString();
                if (!refusal.isEmpty())
                    return refuse(refusal, QDBusError::errorString(QDBusError::LimitsExceeded));
                if (verdict) verdict({}, {});
            });
}

} // namespace quorvel::dbus
