// The Wayland backend as the application gets it, on a real compositor (a private headless sway):
// pasting a take into the focused window saves what the user had copied, hands the dictated text to
// the program that pastes, sends the chord that window takes, and puts the user's copy back.
#include "Uinput.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/platform/wayland/WaylandDesktop.h"
#include "support/TestToplevel.h"
#include "support/WaylandSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::wayland;
using quorvel::test::TestToplevel;
using quorvel::test::waitUntil;

namespace {

// The virtual keyboard's device, standing in for the focused program too: on the paste chord it
// reads the clipboard as that program would (wl-paste), while our side keeps running.
class PastingDevice final : public UinputDevice {
public:
    PastingDevice(QStringList& keys, QByteArray& pasted) : keys_(keys), pasted_(pasted) {}
    bool write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
        if (type != EV_KEY) return true;
        keys_ << QStringLiteral("%1%2").arg(QChar(value ? u'+' : u'-')).arg(code);
        if (code == KEY_V && value == 1) {
            auto* reader = new QProcess;
            QObject::connect(reader, &QProcess::finished, [reader, this] {
                pasted_ = reader->readAllStandardOutput();
                reader->deleteLater();
            });
            reader->start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
        }
        return true;
    }

private:
    QStringList& keys_;
    QByteArray& pasted_;
};

// What the clipboard holds now; the event loop runs meanwhile, as we may be the ones serving it.
QByteArray clipboardNow() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 10'000);
    return paste.readAllStandardOutput();
}

// The events the programs are asked to send on the accessibility bus, as its registry lists them (in
// its own spelling: "Object:StateChanged:Focused").
QStringList registeredEvents() {
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (address.type() != QDBusMessage::ReplyMessage) return {};
    const QString name = QStringLiteral("registry-check");
    QStringList events;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address.arguments().value(0).toString(), name);
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("GetRegisteredEvents")));
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1StringView("a(ss)")) {
            const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString sender, event;
                list.beginStructure();
                list >> sender >> event;
                list.endStructure();
                events << event;
            }
            list.endArray();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return events;
}

TEST(WaylandDesktopTest, APasteSavesHandsOverAndRestoresTheUsersClipboard) {
    test::WaylandSession session;
    ASSERT_TRUE(session.start());
    QProcess copy;
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("the user's copy")});
    ASSERT_TRUE(copy.waitForFinished(10'000));

    QTemporaryDir folder;
    QStringList keys;
    QByteArray pasted;
    WaylandDesktopOptions options;
    options.inputFolder = folder.path();
    options.tokenPath = folder.filePath(QStringLiteral("token"));
    options.uinputOpener = [&](QString*) { return std::make_unique<PastingDevice>(keys, pasted); };
    WaylandDesktop desktop(options);
    TextInsertionCoordinator insertion(
        {desktop.keys(), desktop.focus(), desktop.pasteboard(), desktop.frontmost(), Clock::system()});

    struct Case {
        const char* appId;
        QStringList chord;
    };
    const QString ctrl = QString::number(KEY_LEFTCTRL), shift = QString::number(KEY_LEFTSHIFT),
                  v = QString::number(KEY_V);
    const Case cases[] = {
        {"org.example.Notes", {u'+' + ctrl, u'+' + v, u'-' + v, u'-' + ctrl}},
        {"foot", {u'+' + ctrl, u'+' + shift, u'+' + v, u'-' + v, u'-' + shift, u'-' + ctrl}},
    };
    for (const Case& c : cases) {
        TestToplevel window(QString::fromUtf8(c.appId), QStringLiteral("a window"));
        ASSERT_TRUE(window.waitMapped());
        ASSERT_TRUE(
            waitUntil([&] { return desktop.frontmost().current().bundleID == QLatin1StringView(c.appId); }));
        keys.clear();
        pasted.clear();
        std::optional<InsertionResult> result;
        const QString text = QStringLiteral("dictated into ") + QString::fromUtf8(c.appId);
        insertion.insert(text, InsertMethod::paste, desktop.frontmost().current(),
                         [&](InsertionResult r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << c.appId;
        EXPECT_TRUE(result->ok()) << c.appId;
        EXPECT_EQ(keys, c.chord) << c.appId;
        EXPECT_TRUE(waitUntil([&] { return !pasted.isEmpty(); }));
        EXPECT_EQ(pasted, text.toUtf8());
        EXPECT_EQ(clipboardNow(), "the user's copy") << c.appId;
    }
    // The compositor names the window: the accessibility bus is asked for the focused field only, so
    // programs are not made to send their window events for nothing.
    const QStringList events = registeredEvents();
    EXPECT_TRUE(events.filter(QStringLiteral("Window:")).isEmpty()) << events.join(u' ').toStdString();
}

} // namespace
