#include "quorvel/desktop/DBusTextInjection.h"

#include "quorvel/core/ApplicationId.h"
#include "quorvel/core/Logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::desktop {

DBusTextInjection::DBusTextInjection(QObject* parent) : QObject(parent) {}

DBusTextInjection::~DBusTextInjection() = default;

QString DBusTextInjection::interfaceName() {
    return applicationId() + u".debug"_s;
}

QString DBusTextInjection::memberName() {
    return u"inject"_s;
}

bool DBusTextInjection::listen(std::function<void(const QString& text)> onText) {
    onText_ = std::move(onText);
    if (listening_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Any sender and any object path: what counts is who the sender is, asked of the bus below.
    if (!bus.isConnected() || !bus.connect(QString(), QString(), interfaceName(), memberName(), this,
                                           SLOT(received(QDBusMessage)))) {
        qCCritical(lcDictation).noquote()
            << u"debug-inject: cannot listen on the session bus (%1)"_s.arg(bus.lastError().message());
        return false;
    }
    listening_ = true;
    return true;
}

void DBusTextInjection::received(const QDBusMessage& message) {
    if (message.signature() != u"s"_s) return;
    const QString text = message.arguments().constFirst().toString();
    if (text.size() > maxTextLength) {
        qCCritical(lcDictation).noquote()
            << u"debug-inject: refused a text of %1 characters (at most %2)"_s.arg(text.size())
                   .arg(maxTextLength);
        return;
    }
    // The bus daemon knows the sender's user from its socket; the message itself proves nothing.
    QDBusMessage ask = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                      u"org.freedesktop.DBus"_s, u"GetConnectionUnixUser"_s);
    ask << message.service();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, text](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            qCCritical(lcDictation).noquote()
                << u"debug-inject: refused a text whose sender the bus cannot name (%1)"_s.arg(
                       reply.error().message());
            return;
        }
        if (reply.value() != ::geteuid()) {
            qCCritical(lcDictation).noquote()
                << u"debug-inject: refused a text from user %1, not this user"_s.arg(reply.value());
            return;
        }
        if (onText_) onText_(text);
    });
}

} // namespace quorvel::desktop
