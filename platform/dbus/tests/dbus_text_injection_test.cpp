// The developer hook's listener on a real session bus: texts from this user arrive in order, anything
// else is turned away, and the log never holds a text.
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ApplicationId.h"
#include "quorvel/platform/dbus/DBusTextInjection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using quorvel::InjectedTextSource;
using quorvel::dbus::DBusTextInjection;
using quorvel::test::LogCapture;
using quorvel::test::waitUntil;

namespace {

QString busAddress() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

struct Sent {
    int exitCode = -1;
    QString error; // what dbus-send printed about an error reply
};

// dbus-send calling the method, as a developer sends a text, optionally as another user.
Sent dbusSend(const QStringList& arguments, const QStringList& asUser = {}) {
    QStringList command = asUser;
    command << u"dbus-send"_s << u"--bus="_s + busAddress() << u"--print-reply"_s
            << u"--dest="_s + DBusTextInjection::busName() << DBusTextInjection::objectPath()
            << DBusTextInjection::interfaceName() + u'.' + DBusTextInjection::memberName();
    command += arguments;
    QProcess process;
    process.start(command.takeFirst(), command);
    // The answer comes from this thread's event loop, which must keep turning meanwhile.
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10'000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

class DBusTextInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(injection.listen([this](const QString& text) {
            if (!refusal.isEmpty()) return refusal;
            received << text;
            return QString();
        }));
    }
    // Sends a marker from this process's own second connection and waits until it arrives: every text
    // sent before it has been judged by then.
    void settle() {
        const QString marker = u"marker %1"_s.arg(++markers);
        send(marker);
        ASSERT_TRUE(waitUntil([&] { return received.contains(marker); }, 10'000));
        received.removeAll(marker);
    }
    void send(const QVariant& argument) {
        QDBusMessage signal = QDBusMessage::createSignal(u"/tool"_s, DBusTextInjection::interfaceName(),
                                                         DBusTextInjection::memberName());
        signal << argument;
        ASSERT_TRUE(sender.send(signal));
    }

    LogCapture log;
    DBusTextInjection injection;
    QStringList received;
    QString refusal; // what the receiver answers, when set
    int markers = 0;
    QDBusConnection sender = QDBusConnection::connectToBus(busAddress(), u"tool"_s);
};

TEST_F(DBusTextInjectionTest, TextsOfThisUserArriveInTheOrderSent) {
    EXPECT_EQ(dbusSend({u"string:first text"_s}).exitCode, 0);
    send(u"second text"_s); // the signal, from a sender that stays on the bus
    EXPECT_EQ(dbusSend({u"string:"_s}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }, 10'000));
    EXPECT_EQ(received, (QStringList{u"first text"_s, u"second text"_s, QString()}));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(DBusTextInjectionTest, AnythingButOneTextOfBoundedSizeIsTurnedAway) {
    const Sent number = dbusSend({u"int32:5"_s});
    EXPECT_NE(number.exitCode, 0);
    EXPECT_TRUE(number.error.contains(u"inject takes one string"_s)) << number.error.toStdString();
    const QString longest(InjectedTextSource::maxTextLength, u'x');
    send(QString(longest + u'y'));
    send(longest);
    QDBusMessage two = QDBusMessage::createSignal(u"/tool"_s, DBusTextInjection::interfaceName(),
                                                  DBusTextInjection::memberName());
    two << u"a"_s << u"b"_s;
    ASSERT_TRUE(sender.send(two));
    settle();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].size(), InjectedTextSource::maxTextLength);
    EXPECT_EQ(log.take(),
              QStringList{u"E debug-inject: refused a text of 65537 characters (at most 65536)"_s});
}

// The receiver's refusal (too many texts in flight) reaches the sender as LimitsExceeded.
TEST_F(DBusTextInjectionTest, ATextTheReceiverTurnsAwayIsAnsweredWithItsReason) {
    refusal = u"while 4 texts are still being polished"_s;
    const Sent sent = dbusSend({u"string:one more"_s});
    EXPECT_NE(sent.exitCode, 0);
    EXPECT_TRUE(sent.error.contains(u"LimitsExceeded"_s)) << sent.error.toStdString();
    EXPECT_TRUE(sent.error.contains(refusal)) << sent.error.toStdString();
    EXPECT_EQ(log.take(),
              QStringList{u"E debug-inject: refused a text while 4 texts are still being polished"_s});
    refusal.clear();
    EXPECT_EQ(dbusSend({u"string:now taken"_s}).exitCode, 0);
    EXPECT_EQ(received, QStringList{u"now taken"_s});
}

// The hook has a bus name of its own: the application's own name (its single-instance name) stays
// free for the application, so a qv-dictate with the hook on is not taken for a running application.
TEST_F(DBusTextInjectionTest, TheHookLeavesTheApplicationsNameFree) {
    EXPECT_NE(DBusTextInjection::busName(), quorvel::applicationId());
    QDBusConnectionInterface* bus = sender.interface();
    ASSERT_TRUE(bus);
    EXPECT_TRUE(bus->isServiceRegistered(DBusTextInjection::busName()).value());
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->registerService(quorvel::applicationId(), QDBusConnectionInterface::DontQueueService,
                             QDBusConnectionInterface::DontAllowReplacement);
    EXPECT_TRUE(reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered);
    bus->unregisterService(quorvel::applicationId());
}

TEST_F(DBusTextInjectionTest, ATextFromAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "sending as another user needs root";
    const Sent sent = dbusSend({u"string:not yours to send"_s},
                               {u"setpriv"_s, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s});
    EXPECT_NE(sent.exitCode, 0);
    EXPECT_TRUE(sent.error.contains(u"from user 65534, not this user"_s)) << sent.error.toStdString();
    settle();
    EXPECT_TRUE(received.isEmpty());
    const QStringList lines = log.take();
    EXPECT_EQ(lines, QStringList{u"E debug-inject: refused a text from user 65534, not this user"_s});
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(u"yours"_s));
}

} // namespace
