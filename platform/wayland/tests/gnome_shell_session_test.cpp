// GNOME Shell as the tests of the focused application meet it (scripts/testenv/gnome-session): in its
// default mode it refuses its window list to anyone, in its unsafe mode it lists the windows with the
// focused one marked, and a focus move made on its virtual keyboard reaches the accessibility bus as the
// toolkit's window and state events. One shell per mode.
#include "WaitUntil.h"
#include "support/GnomeSession.h"
#include "support/ToolkitWindows.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMap>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using quorvel::test::GnomeSession;
using quorvel::test::ToolkitWindows;
using quorvel::test::waitUntil;

namespace {

// Both tests start a shell, open a GTK 3 program with the windows Draft and Reply, press Alt+` and
// check that the focus goes from Reply to Draft. One watches the move through AccessibilityEvents,
// which finds the accessibility bus through the session bus, stores each signal and looks up its
// process and window name when queried. The other reads the shell's own list with getWindows and
// focusedTitles. The recorder has to exist before the program starts, because it sees only what is
// sent after it has subscribed.
const QStringList programArguments{QStringLiteral("--app-id"), QStringLiteral("org.example.Notes"),
                                   QStringLiteral("--title1"), QStringLiteral("Draft"),
                                   QStringLiteral("--title2"), QStringLiteral("Reply")};

// Blocks for up to 20 seconds. A refusal comes back as an ordinary message of type ErrorMessage,
// so the caller looks at type() before reading the arguments.
QDBusMessage getWindows(QDBusConnection bus) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("/org/gnome/Shell/Introspect"),
        QStringLiteral("org.gnome.Shell.Introspect"), QStringLiteral("GetWindows"));
    return bus.call(call, QDBus::Block, 20'000);
}

// The titles of the windows GetWindows listed as focused.
QStringList focusedTitles(const QDBusMessage& reply) {
    // The reply is a dictionary from window number to properties. QtDBus hands over such a nested
    // type still marshalled, so it is streamed out of a QDBusArgument into a map of exactly these
    // types.
    QMap<quint64, QVariantMap> windows;
    reply.arguments().value(0).value<QDBusArgument>() >> windows;
    QStringList titles;
    // The map iterates in order of window number, so the titles come in that order and not in
    // order of focus. A window without has-focus gives an invalid variant, which reads as false.
    for (const QVariantMap& window : windows)
        if (window.value(QStringLiteral("has-focus")).toBool())
            titles << window.value(QStringLiteral("title")).toString();
    return titles;
}

// The window and state events that programs send on the accessibility bus, as they come. Toolkits send
// only the events some listener has registered with the registry.
class AccessibilityEvents : public QObject {
    Q_OBJECT

public:
    struct Event {
        QString sender;
        QString path;
        QString member; // Activate (GTK 4: activate), StateChanged, ...
        QString kind;   // StateChanged's state: "active"
        int value = 0;
    };

    explicit AccessibilityEvents(QDBusConnection sessionBus) {
        const QDBusMessage reply = sessionBus.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, 20'000);
        // The address received is that of a separate bus, so this opens a connection of its own,
        // under a name that belongs to this object alone.
        bus_ = QDBusConnection::connectToBus(reply.arguments().value(0).toString(), name());
        // The slots are connected before the events are registered below, so that nothing sent in
        // answer to the registration is missed. D-Bus member names are case-sensitive, hence both
        // spellings.
        for (const char* member : {"Activate", "Deactivate", "activate", "deactivate"})
            bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Window"),
                         QString::fromLatin1(member), this, SLOT(received(QDBusMessage)));
        bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                     QStringLiteral("StateChanged"), this, SLOT(received(QDBusMessage)));
        for (const char* event : {"window:activate", "window:deactivate", "object:state-changed:active"}) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            call << QString::fromLatin1(event) << QStringList() << QString();
            // The call stands to the left of &&, so each event is registered even after an earlier
            // one failed, while a single failure keeps registered_ false for good.
            registered_ =
                bus_.call(call, QDBus::Block, 20'000).type() == QDBusMessage::ReplyMessage && registered_;
        }
    }
    ~AccessibilityEvents() override { QDBusConnection::disconnectFromBus(name()); }

    bool isListening() const { return bus_.isConnected() && registered_; }
    void clear() { events_.clear(); }

    // Whether program `pid` sent `member` (with `kind` and `value` for a state change) for its window
    // titled `title`.
    bool has(qint64 pid, const QString& member, const QString& kind, int value, const QString& title) {
        // The plain comparisons come first because senderPid and accessibleName may each wait for
        // the bus. Those blocking calls do not run the event loop, so received() cannot add to
        // events_ during the iteration. An empty kind matches the null string the tests pass, as
        // Qt holds the two equal.
        for (const Event& event : events_) {
            if (event.member == member && event.kind == kind && event.value == value &&
                senderPid(event.sender) == pid && accessibleName(event) == title)
                return true;
        }
        return false;
    }

    // What came, for a failure's message.
    std::string describe() {
        QStringList lines;
        for (const Event& event : events_)
            lines << QStringLiteral("%1 (pid %2) %3 \"%4\" %5 %6 %7")
                         .arg(event.sender)
                         .arg(senderPid(event.sender))
                         .arg(event.path, accessibleName(event), event.member, event.kind)
                         .arg(event.value);
        return lines.join(QLatin1Char('\n')).toStdString();
    }

public slots:
    void received(const QDBusMessage& message) {
        // An "active" state change to on is stored with kind "active" and value 1, one to off with
        // value 0. An argument that is absent becomes an empty string or 0.
        events_.push_back({message.service(), message.path(), message.member(),
                           message.arguments().value(0).toString(), message.arguments().value(1).toInt()});
    }

private:
    // Qt keeps connections by name for the whole process. The object's address keeps two recorders
    // apart and gives the destructor the same name again.
    QString name() const { return QStringLiteral("atspi-events-%1").arg(reinterpret_cast<quintptr>(this)); }

    qint64 senderPid(const QString& sender) {
        // Each sender is looked up once. The cache outlives clear(), which holds because a bus
        // does not give a unique connection name out twice. A failed lookup stays as 0.
        auto [known, inserted] = pids_.try_emplace(sender, 0);
        if (inserted) known->second = bus_.interface()->servicePid(sender).value();
        return known->second;
    }

    // Asks the program for the name at the time of the check, not of the event. An error reply
    // carries no variant, so the result is then an empty string, which matches neither window's
    // title.
    QString accessibleName(const Event& event) {
        QDBusMessage get = QDBusMessage::createMethodCall(event.sender, event.path,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 20'000);
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    }

    // QDBusConnection has no default constructor. This named placeholder is not connected, and the
    // constructor replaces it.
    QDBusConnection bus_{QString()};
    bool registered_ = true;
    std::vector<Event> events_;
    std::map<QString, qint64> pids_;
};

} // namespace

TEST(GnomeShellSessionTest, DefaultModeRefusesTheWindowListAndKeysMoveTheFocusBetweenGtkWindows) {
    GnomeSession session;
    ASSERT_TRUE(session.start());
    const QDBusMessage refusal = getWindows(session.bus());
    // Fatal, since the error name and text checked next exist only in an error reply.
    ASSERT_EQ(refusal.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refusal.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_TRUE(refusal.errorMessage().contains(QStringLiteral("not allowed")))
        << refusal.errorMessage().toStdString();

    AccessibilityEvents events(session.bus());
    ASSERT_TRUE(events.isListening());
    ToolkitWindows gtk(ToolkitWindows::Kind::gtk3, programArguments, session.environment());
    ASSERT_TRUE(gtk.isReady());
    // Reply is the second window, and the focus is expected to end there once both are open. The
    // event arrives through the event loop, so it is waited for even though the program is ready.
    EXPECT_TRUE(waitUntil(
        [&] { return events.has(gtk.pid(), QStringLiteral("Activate"), {}, 0, QStringLiteral("Reply")); },
        20'000))
        << events.describe();

    // Alt+Tab switches applications in GNOME; between two windows of one application it is Alt+` (the key
    // above Tab).
    events.clear();
    // Draft may have been active for a moment while the program started. With the earlier events
    // cleared, that cannot pass for the result of this key press.
    ASSERT_TRUE(session.pressKeys({QStringLiteral("alt+grave")}));
    EXPECT_TRUE(waitUntil(
        [&] {
            // All four events must have been recorded by the same poll, in whatever order they
            // came: Draft activated with its state on, Reply deactivated with its state off.
            return events.has(gtk.pid(), QStringLiteral("Activate"), {}, 0, QStringLiteral("Draft")) &&
                   events.has(gtk.pid(), QStringLiteral("StateChanged"), QStringLiteral("active"), 1,
                              QStringLiteral("Draft")) &&
                   events.has(gtk.pid(), QStringLiteral("Deactivate"), {}, 0, QStringLiteral("Reply")) &&
                   events.has(gtk.pid(), QStringLiteral("StateChanged"), QStringLiteral("active"), 0,
                              QStringLiteral("Reply"));
        },
        20'000))
        << events.describe();
}

TEST(GnomeShellSessionTest, UnsafeModeListsTheWindowsWithTheFocusedOne) {
    GnomeSession session;
    ASSERT_TRUE(session.start({QStringLiteral("--unsafe-mode")}));
    ToolkitWindows gtk(ToolkitWindows::Kind::gtk3, programArguments, session.environment());
    ASSERT_TRUE(gtk.isReady());
    const QDBusMessage windows = getWindows(session.bus());
    ASSERT_EQ(windows.type(), QDBusMessage::ReplyMessage) << windows.errorMessage().toStdString();
    // Compares the whole list, so a second window marked as focused fails the test just as a wrong
    // title does.
    EXPECT_EQ(focusedTitles(windows), QStringList{QStringLiteral("Reply")});

    ASSERT_TRUE(session.pressKeys({QStringLiteral("alt+grave")}));
    // The key press returns before the focus has necessarily moved, so every poll asks the shell
    // for a fresh list.
    EXPECT_TRUE(waitUntil(
        [&] { return focusedTitles(getWindows(session.bus())) == QStringList{QStringLiteral("Draft")}; },
        20'000));
}

#include "gnome_shell_session_test.moc"
