// A program on the accessibility bus that answers as the test scripts it: it embeds itself in the
// registry like any accessible application, its root has one window, and each method it is asked
// answers with the reply given for it (a well-formed empty one otherwise). Its answers go out from the
// event loop of the thread that made it.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>

#include <functional>
#include <map>
#include <set>

namespace quorvel::test {

// An accessible object as the protocol names it.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace quorvel::test

Q_DECLARE_METATYPE(quorvel::test::AccessibleRef)

namespace quorvel::test {

class FakeAccessibleProgram final : public QDBusVirtualObject {
public:
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    static constexpr const char* windowPath = "/org/a11y/atspi/accessible/window";

    // Fills the reply to a method call.
    using Answer = std::function<void(QDBusMessage& reply)>;

    explicit FakeAccessibleProgram(const QString& busAddress)
        : connection_(QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-accessible-program"))) {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        if (!connection_.isConnected()) return;
        connection_.registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"), this,
                                          QDBusConnection::SubPath);
        QDBusMessage embed = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QString::fromLatin1(rootPath),
            QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
        embed << QVariant::fromValue(AccessibleRef{connection_.baseService(), QDBusObjectPath(rootPath)});
        embedded_ = connection_.asyncCall(embed);
    }
    ~FakeAccessibleProgram() override {
        connection_.unregisterObject(QStringLiteral("/org/a11y/atspi/accessible"),
                                     QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-accessible-program"));
    }

    bool isConnected() const { return connection_.isConnected(); }
    // Whether the registry took it in.
    bool isEmbedded() {
        embedded_.waitForFinished();
        return !embedded_.isError();
    }

    void answer(const QString& method, Answer answer) { answers_[method] = std::move(answer); }
    bool wasAsked(const QString& method) const { return asked_.contains(method); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        asked_.insert(message.member());
        QDBusMessage reply = message.createReply();
        if (auto scripted = answers_.find(message.member()); scripted != answers_.end()) {
            scripted->second(reply);
        } else if (message.member() == QStringLiteral("GetChildren")) {
            QList<AccessibleRef> children;
            if (message.path() == QString::fromLatin1(rootPath))
                children.push_back({connection_.baseService(), QDBusObjectPath(windowPath)});
            reply << QVariant::fromValue(children);
        } else if (message.member() == QStringLiteral("GetState")) {
            reply << QVariant::fromValue(QList<uint>{0, 0});
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        QDBusConnection(connection).send(reply);
        return true;
    }

private:
    QDBusConnection connection_;
    QDBusPendingCall embedded_{QDBusPendingCall::fromCompletedCall(QDBusMessage())};
    std::map<QString, Answer> answers_;
    std::set<QString> asked_;
};

} // namespace quorvel::test
