// What a screen reader sees of a running program, over the accessibility bus (AT-SPI): its objects with
// their names, roles and places on the screen, so that a test finds a control by its name as a person
// finds it by its label, and reads the text a label shows.
#pragma once

#include "FakeAccessibleProgram.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QRect>

#include <optional>
#include <vector>

namespace quorvel::test {

class AccessibleTree {
public:
    struct Node {
        QString name;
        quint32 role = 0;
        QRect extents; // on the screen
        bool showing = false;
        AccessibleRef ref;
    };
    static constexpr quint32 rolePushButton = 43;
    static constexpr quint32 roleLabel = 29;

    AccessibleTree() {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                           QStringLiteral("org.a11y.Bus"));
        const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
        if (address.isValid())
            connection_ = QDBusConnection::connectToBus(address.value(), QStringLiteral("accessible-tree"));
    }
    ~AccessibleTree() { QDBusConnection::disconnectFromBus(QStringLiteral("accessible-tree")); }

    bool isConnected() const { return connection_ && connection_->isConnected(); }

    // Every object of the program named `application` that is on screen, in tree order.
    std::vector<Node> nodesOf(const QString& application) {
        std::vector<Node> nodes;
        if (!isConnected()) return nodes;
        for (const AccessibleRef& app : children(registryRoot()))
            if (name(app) == application) walk(app, nodes, 0);
        return nodes;
    }
    // Whether program `pid`'s window titled `title` can be read yet, as the focused application's
    // reader reads it: among its root's children by its title, and answering with its program's root.
    // A program announces its first window a little before it answers for it (GTK 4); a person
    // reaching for the push-to-talk key is slower than that, a test is not.
    bool windowReadable(qint64 pid, const QString& title) {
        if (!isConnected()) return false;
        for (const AccessibleRef& app : children(registryRoot())) {
            if (qint64(connection_->interface()->servicePid(app.service).value()) != pid) continue;
            for (const AccessibleRef& window : children(app)) {
                if (name(window) == title && call(window, QStringLiteral("org.a11y.atspi.Accessible"),
                                                  QStringLiteral("GetApplication"))
                                                     .type() == QDBusMessage::ReplyMessage)
                    return true;
            }
        }
        return false;
    }
    // The first showing object with that name (and role, when given).
    std::optional<Node> find(const QString& application, const QString& wanted,
                             std::optional<quint32> role = {}) {
        for (const Node& node : nodesOf(application))
            if (node.showing && node.name == wanted && (!role || node.role == *role)) return node;
        return std::nullopt;
    }
    // The showing children of the first showing object with that name (and role, when given).
    std::vector<Node> showingChildren(const QString& application, const QString& parent,
                                      std::optional<quint32> role = {}) {
        std::vector<Node> result;
        const auto node = find(application, parent, role);
        if (!node) return result;
        for (const AccessibleRef& child : children(node->ref))
            if (Node one = describe(child); one.showing) result.push_back(one);
        return result;
    }
    // The names of the showing children of the first showing object with that name.
    QStringList childNames(const QString& application, const QString& parent) {
        QStringList names;
        for (const Node& node : nodesOf(application)) {
            if (!node.showing || node.name != parent) continue;
            for (const AccessibleRef& child : children(node.ref))
                names << name(child);
            break;
        }
        return names;
    }

private:
    static AccessibleRef registryRoot() {
        return {QStringLiteral("org.a11y.atspi.Registry"),
                QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    }
    QDBusMessage call(const AccessibleRef& ref, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
        message.setArguments(arguments);
        return connection_->call(message, QDBus::Block, 2000);
    }
    QVariant property(const AccessibleRef& ref, const QString& name) {
        const QDBusMessage reply =
            call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {QStringLiteral("org.a11y.atspi.Accessible"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QString name(const AccessibleRef& ref) { return property(ref, QStringLiteral("Name")).toString(); }
    std::vector<AccessibleRef> children(const AccessibleRef& ref) {
        const QDBusMessage reply =
            call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        std::vector<AccessibleRef> result;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return result;
        const auto argument = reply.arguments().first().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            AccessibleRef child;
            argument >> child;
            result.push_back(child);
        }
        argument.endArray();
        return result;
    }
    void walk(const AccessibleRef& ref, std::vector<Node>& nodes, int depth) {
        if (depth > 40) return;
        nodes.push_back(describe(ref));
        for (const AccessibleRef& child : children(ref))
            walk(child, nodes, depth + 1);
    }
    // The object alone, without what it holds.
    Node describe(const AccessibleRef& ref) {
        Node node;
        node.ref = ref;
        node.name = name(ref);
        const QDBusMessage role =
            call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        if (!role.arguments().isEmpty()) node.role = role.arguments().first().toUInt();
        const QDBusMessage state =
            call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (!state.arguments().isEmpty()) {
            const auto argument = state.arguments().first().value<QDBusArgument>();
            QList<quint32> words;
            argument >> words;
            // Showing (25) and visible (30).
            node.showing = !words.isEmpty() && (words[0] & (1u << 25)) && (words[0] & (1u << 30));
        }
        const QDBusMessage extents = call(ref, QStringLiteral("org.a11y.atspi.Component"),
                                          QStringLiteral("GetExtents"), {QVariant::fromValue(quint32(0))});
        if (!extents.arguments().isEmpty()) {
            const auto argument = extents.arguments().first().value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            argument.beginStructure();
            argument >> x >> y >> w >> h;
            argument.endStructure();
            node.extents = QRect(x, y, w, h);
        }
        return node;
    }

    std::optional<QDBusConnection> connection_;
};

} // namespace quorvel::test
