// The focus inspector beside an accessibility bus that takes connections and never answers them (its
// daemon stopped or deadlocked), while the session's launcher still names it: asking whether the
// bus is on, as the permission poll does on the UI thread, never waits on it, and the process's other
// D-Bus connections go on working.
#include "AtSpiBus.h"
#include "SilentUnixSocket.h"
#include "WaitUntil.h"
#include "quorvel/platform/atspi/AtSpiFocusInspector.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quorvel::test::SilentUnixSocket;
using quorvel::test::waitUntil;

namespace {

// The wedged bus's address: a socket that takes connections and never answers them.
QString addressOf(const SilentUnixSocket& bus) {
    return u"unix:path="_s + QString::fromUtf8(bus.path());
}

// The session's accessibility launcher: names the wedged bus and says it is switched on. It answers
// from a thread of its own, so that a caller blocked on the main thread cannot hold its answers up.
class Launcher final : public QDBusVirtualObject {
public:
    explicit Launcher(QString address) : address_(std::move(address)) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == u"GetAddress"_s) return connection.send(message.createReply(address_));
        if (message.member() == u"Get"_s)
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return false;
    }

private:
    QString address_;
};

class LauncherService {
public:
    explicit LauncherService(const QString& busAddress)
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-a11y-launcher"_s)) {
        thread_.start();
        launcher_ = new Launcher(busAddress);
        launcher_->moveToThread(&thread_);
        registered_ = connection_.registerVirtualObject(u"/org/a11y/bus"_s, launcher_) &&
                      connection_.registerService(u"org.a11y.Bus"_s);
    }
    ~LauncherService() {
        connection_.unregisterService(u"org.a11y.Bus"_s);
        connection_.unregisterObject(u"/org/a11y/bus"_s);
        QDBusConnection::disconnectFromBus(u"fake-a11y-launcher"_s);
        QMetaObject::invokeMethod(launcher_, &QObject::deleteLater);
        thread_.quit();
        thread_.wait();
    }
    bool isRegistered() const { return registered_; }

private:
    QDBusConnection connection_;
    QThread thread_;
    Launcher* launcher_ = nullptr;
    bool registered_ = false;
};

} // namespace

TEST(AtSpiWedgedBusTest, TheHandshakeCheckTellsADaemonThatAnswersFromOneThatDoesNot) {
    SilentUnixSocket wedged;
    ASSERT_TRUE(wedged.isListening());
    struct Case {
        QString address;
        bool answers;
    };
    const Case cases[] = {
        {qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), true},
        {addressOf(wedged) + u",guid=0123456789abcdef0123456789abcdef"_s, false},
        {u"unix:path=/nonexistent/quorvel-bus"_s, false},
        {u"unix:abstract=quorvel-no-such-bus"_s, false},
        {u"tcp:host=127.0.0.1,port=1"_s, true}, // not ours to check: the library's time-outs apply
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorvel::atspi::answersHandshake(c.address), c.answers) << c.address.toStdString();
}

TEST(AtSpiWedgedBusTest, AWedgedBusHoldsUpNeitherTheCallerNorTheSessionBus) {
    SilentUnixSocket bus;
    ASSERT_TRUE(bus.isListening());
    LauncherService launcher(addressOf(bus));
    ASSERT_TRUE(launcher.isRegistered());

    quorvel::atspi::AtSpiFocusInspector inspector;
    QElapsedTimer clock;
    clock.start();
    for (int poll = 0; poll < 10; ++poll)
        inspector.isEnabled();
    // The first call waits a fraction of a second at most; waiting on the connection took forever.
    EXPECT_LT(clock.elapsed(), 5000);
    // Qt's D-Bus thread, which every connection of the process shares, is not held by the handshake.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"GetId"_s),
        QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // The launcher says the bus is on; the inspector, unable to reach it, finds no field.
    EXPECT_TRUE(waitUntil([&] { return inspector.isEnabled(); }, 20'000));
    std::optional<std::optional<quorvel::FocusedField>> field;
    inspector.inspect([&](std::optional<quorvel::FocusedField> found) { field = found; });
    ASSERT_TRUE(waitUntil([&] { return field.has_value(); }, 20'000));
    EXPECT_FALSE(*field);
}
