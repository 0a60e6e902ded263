/*
 * Sends a notification over the session bus without waiting for the server, then reports the
 * outcome as a signal: shown with the number the server returned, or failed with an error text.
 * Without a bus, failed is emitted before notify returns; otherwise the outcome arrives later,
 * through the event loop.
 */
#include "quorvel/platform/dbus/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace quorvel::dbus {
namespace {

Q_LOGGING_CATEGORY(lcNotifications, "quorvel.notifications")

// The desktop entry's name and icon, so that the desktop shows the notification as the application's.
const QString application = u"quorvel"_s;

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

QString DesktopNotifications::serviceName() {
    return u"org.freedesktop.Notifications"_s;
}

QString DesktopNotifications::objectPath() {
    return u"/org/freedesktop/Notifications"_s;
}

QString DesktopNotifications::interfaceName() {
    return u"org.freedesktop.Notifications"_s;
}

void DesktopNotifications::notify(const QString& text) {
    const auto fail = [this](const QString& error) {
        // The exchange returns the old flag, so only the first failure of this object is logged,
        // while failed is emitted for each one.
        if (!std::exchange(failureLogged_, true))
            qCInfo(lcNotifications).noquote() << u"no desktop notifications (%1)"_s.arg(error);
        emit failed(error);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fail(u"no session bus"_s);
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName(), u"Notify"_s);
    // The message is the summary; the application names itself.
    const QVariantMap hints{{u"desktop-entry"_s, application}};
    // The order is fixed by the Notify method: 0 replaces no earlier notification, the empty
    // string is the body, and -1 leaves the expiry to the server.
    call << application << uint(0) << application << text << QString() << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fail](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) return fail(reply.error().name());
        emit shown(reply.value());
    });
}

} // namespace quorvel::dbus
