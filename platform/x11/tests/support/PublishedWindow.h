// Whether a program's window can be read on the accessibility bus yet, as a screen reader (or the
// focused application's reader) would: its program answers with its root, and the window is among the
// root's children by its title. A program announces its first window a little before it answers for
// it (GTK 4); a person reaching for the push-to-talk key is slower than that, a test is not.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <utility>
#include <vector>

namespace quorvel::test {

namespace published {

using Object = std::pair<QString, QString>; // bus name, path

inline QDBusMessage ask(QDBusConnection& bus, const Object& object, const QString& interface,
                        const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(object.first, object.second, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 2000);
}

inline std::vector<Object> children(QDBusConnection& bus, const Object& object) {
    std::vector<Object> result;
    const QDBusMessage reply =
        ask(bus, object, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QStringLiteral("a(so)"))
        return result;
    const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Object child;
        QDBusObjectPath path;
        list.beginStructure();
        list >> child.first >> path;
        list.endStructure();
        child.second = path.path();
        result.push_back(child);
    }
    list.endArray();
    return result;
}

inline bool windowReadable(QDBusConnection& bus, qint64 pid, const QString& title) {
    for (const Object& application : children(bus, {QStringLiteral("org.a11y.atspi.Registry"),
                                                    QStringLiteral("/org/a11y/atspi/accessible/root")})) {
        if (qint64(bus.interface()->servicePid(application.first).value()) != pid) continue;
        for (const Object& window : children(bus, application)) {
            const QDBusMessage name =
                ask(bus, window, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
            const QDBusMessage root = ask(bus, window, QStringLiteral("org.a11y.atspi.Accessible"),
                                          QStringLiteral("GetApplication"));
            if (name.type() == QDBusMessage::ReplyMessage && root.type() == QDBusMessage::ReplyMessage &&
                name.arguments().value(0).value<QDBusVariant>().variant().toString() == title)
                return true;
        }
    }
    return false;
}

} // namespace published

// Waits until program `pid`'s window titled `title` can be read on the session's accessibility bus.
inline bool waitUntilPublished(qint64 pid, const QString& title, int timeoutMs = 30'000) {
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 10'000);
    if (address.type() != QDBusMessage::ReplyMessage) return false;
    const QString name = QStringLiteral("published-window-test");
    bool readable = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), name);
        const QDeadlineTimer deadline(timeoutMs);
        while (bus.isConnected() && !(readable = published::windowReadable(bus, pid, title)) &&
               !deadline.hasExpired())
            QThread::msleep(20);
    }
    QDBusConnection::disconnectFromBus(name);
    return readable;
}

} // namespace quorvel::test
