// The application as `make run` starts it in a Wayland session (sway, headless, with no XWayland), with
// QT_QPA_PLATFORM unset: its windows are the compositor's own clients. Its tray icon goes to the
// session's StatusNotifierItem host, a second launch brings the main window forward, a click in the
// sidebar switches panes, a drag of the top strip moves the window, the pill is on the overlay layer,
// and SIGTERM quits with its pending saves written. Where no platform can open, it says what is missing.
#include "AppProcess.h"
#include "VirtualPointer.h"
#include "WaitUntil.h"
#include "WaylandSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;

// The session's StatusNotifierItem host as a panel offers it (the watcher's side of the protocol): it
// says a host is there and keeps the items that register.
class StatusNotifierWatcher : public QDBusVirtualObject {
public:
    QStringList items;

    QString introspect(const QString&) const override {
        return uR"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>)"_s;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == u"RegisterStatusNotifierItem"_s) {
            // A service name, or an object path on the caller's own connection.
            QString item = message.arguments().value(0).toString();
            if (item.startsWith(u'/')) item = message.service() + item;
            items << item;
            connection.send(message.createReply());
            return true;
        }
        if (member == u"RegisterStatusNotifierHost"_s) {
            connection.send(message.createReply());
            return true;
        }
        if (member == u"Get"_s) {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(property(message.arguments().value(1).toString())))));
            return true;
        }
        if (member == u"GetAll"_s) {
            QVariantMap all;
            for (const QString& name : {u"RegisteredStatusNotifierItems"_s,
                                        u"IsStatusNotifierHostRegistered"_s, u"ProtocolVersion"_s})
                all.insert(name, property(name));
            connection.send(message.createReply(all));
            return true;
        }
        return false;
    }

private:
    QVariant property(const QString& name) const {
        if (name == u"IsStatusNotifierHostRegistered"_s) return true;
        if (name == u"ProtocolVersion"_s) return 0;
        return items;
    }
};

struct MenuEntry {
    int id = 0;
    QString label;
};

// A com.canonical.dbusmenu layout: (id, properties, children as variants), read depth first.
void readMenuLayout(const QDBusArgument& layout, QList<MenuEntry>& entries) {
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    entries.append({id, properties.value(u"label"_s).toString()});
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        readMenuLayout(qvariant_cast<QDBusArgument>(child.variant()), entries);
    }
    layout.endArray();
    layout.endStructure();
}

// One of the application's windows as the compositor has it.
struct Toplevel {
    QRect rect;
    QString shell;
    bool focused = false;
};

class AppOnWaylandTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(compositor.start()) << "the headless compositor did not start";
        bus.setProgram(u"dbus-daemon"_s);
        bus.setArguments({u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
        bus.start();
        ASSERT_TRUE(bus.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 30000));
        busAddress = QString::fromUtf8(bus.readLine()).trimmed();
        connection.emplace(QDBusConnection::connectToBus(busAddress, u"quorvel-wayland-test"_s));
        ASSERT_TRUE(connection->isConnected());
        ASSERT_TRUE(connection->registerVirtualObject(u"/StatusNotifierWatcher"_s, &watcher));
        ASSERT_TRUE(connection->registerService(kWatcherService));
    }
    void TearDown() override {
        if (connection) {
            connection->unregisterService(kWatcherService);
            connection->unregisterObject(u"/StatusNotifierWatcher"_s);
            QDBusConnection::disconnectFromBus(u"quorvel-wayland-test"_s);
        }
        bus.terminate();
        bus.waitForFinished(5000);
    }

    // As `make run` starts it from a terminal of the Wayland session: no X display, no platform forced.
    void start(QProcess& app) {
        test::writeReturningUser(home.filePath(u"config"_s));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        app.setProcessEnvironment(env);
        app.start(u"" QV_SOURCE_DIR "/scripts/run-app"_s, {QStringLiteral(QV_APP)});
        ASSERT_TRUE(app.waitForStarted());
    }

    // Clicks the tray menu's item of that label as the host's menu would, through the item's exported menu.
    bool clickTrayMenuItem(const QString& label) {
        const QString item = watcher.items.value(0);
        const QString service = item.section(u'/', 0, 0);
        QDBusMessage get = QDBusMessage::createMethodCall(service, u"/StatusNotifierItem"_s,
                                                          u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        get << u"org.kde.StatusNotifierItem"_s << u"Menu"_s;
        const QDBusMessage menuPath = connection->call(get);
        const QString path = qvariant_cast<QDBusObjectPath>(
                                 qvariant_cast<QDBusVariant>(menuPath.arguments().value(0)).variant())
                                 .path();
        if (path.isEmpty()) return false;
        QDBusMessage getLayout =
            QDBusMessage::createMethodCall(service, path, u"com.canonical.dbusmenu"_s, u"GetLayout"_s);
        getLayout << 0 << -1 << QStringList();
        const QDBusMessage layout = connection->call(getLayout);
        if (layout.type() != QDBusMessage::ReplyMessage) return false;
        QList<MenuEntry> entries;
        readMenuLayout(qvariant_cast<QDBusArgument>(layout.arguments().value(1)), entries);
        for (const MenuEntry& entry : entries) {
            if (entry.label != label) continue;
            QDBusMessage event =
                QDBusMessage::createMethodCall(service, path, u"com.canonical.dbusmenu"_s, u"Event"_s);
            event << entry.id << u"clicked"_s << QVariant::fromValue(QDBusVariant(0)) << 0u;
            return connection->call(event).type() == QDBusMessage::ReplyMessage;
        }
        return false;
    }

    // The application's visible windows of that title, as the compositor has them.
    QList<Toplevel> windowsTitled(const QString& title) const {
        QProcess swaymsg;
        swaymsg.start(u"swaymsg"_s,
                      {u"-s"_s, compositor.value(u"SWAYSOCK"_s), u"-r"_s, u"-t"_s, u"get_tree"_s});
        swaymsg.waitForFinished(10000);
        QList<Toplevel> found;
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.value(u"app_id"_s).toString() == u"quorvel"_s &&
                node.value(u"name"_s).toString() == title && node.value(u"visible"_s).toBool()) {
                const QJsonObject r = node.value(u"rect"_s).toObject();
                found.append({QRect(r.value(u"x"_s).toInt(), r.value(u"y"_s).toInt(),
                                    r.value(u"width"_s).toInt(), r.value(u"height"_s).toInt()),
                              node.value(u"shell"_s).toString(), node.value(u"focused"_s).toBool()});
            }
            for (const char* children : {"nodes", "floating_nodes"})
                for (const QJsonValue& child : node.value(QString::fromLatin1(children)).toArray())
                    walk(child.toObject());
        };
        walk(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
        return found;
    }

    std::optional<Toplevel> window() const {
        const QList<Toplevel> windows = windowsTitled(u"quorvel"_s);
        return windows.isEmpty() ? std::nullopt : std::optional(windows.first());
    }

    // Waits until the window has kept one place for half a second, and leaves that reading in `at`.
    bool settled(std::optional<Toplevel>& at) const {
        QElapsedTimer still;
        still.start();
        return test::waitUntil(
            [&] {
                const std::optional<Toplevel> now = window();
                if (!now || !at || now->rect != at->rect) still.restart();
                at = now;
                return at && still.elapsed() >= 500;
            },
            15000);
    }

    // The whole output as the user sees it, also kept to be looked at.
    QImage screenshot(const QString& name) const {
        QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
        const QString path = QStringLiteral(QV_APP_SCREENSHOTS) + u"/"_s + name;
        QProcess::execute(u"grim"_s, {path});
        return QImage(path);
    }

    test::WaylandSession compositor;
    QProcess bus;
    QString busAddress;
    std::optional<QDBusConnection> connection;
    StatusNotifierWatcher watcher;
    QTemporaryDir home;
};

TEST_F(AppOnWaylandTest, TheWindowsAreWaylandClientsAndWorkThere) {
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(test::waitUntil([&] { return test::logged(first, log, "start-up: done"); }, 30000))
        << log.constData();
    EXPECT_TRUE(log.contains("Pill: on the compositor's overlay layer")) << log.constData();
    EXPECT_TRUE(log.contains("tray icon shown")) << log.constData();
    EXPECT_FALSE(log.contains("XWayland")) << log.constData();
    ASSERT_TRUE(test::waitUntil([&] { return !watcher.items.isEmpty(); }, 30000))
        << "no item registered with the host";
    // In the tray, the main window waits to be asked for.
    EXPECT_FALSE(window());

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("brought the running instance forward"));
    std::optional<Toplevel> shown;
    ASSERT_TRUE(test::waitUntil([&] { return (shown = window()) && shown->focused; }, 30000))
        << "the main window did not come forward focused";
    EXPECT_EQ(shown->shell, u"xdg_shell"_s) << "a native Wayland window, not an XWayland one";

    test::VirtualPointer pointer;
    ASSERT_TRUE(pointer.connect()) << "the compositor has no virtual pointer";
    const QSize layout(1280, 720);
    // The first pane's heading, then a click on the sidebar's second entry.
    const QRect heading(shown->rect.topLeft() + QPoint(260, 75), QSize(400, 60));
    const QImage before = screenshot(u"app-wayland-forward.png"_s).copy(heading);
    pointer.moveTo(shown->rect.topLeft() + QPoint(80, 178), layout);
    pointer.click();
    ASSERT_TRUE(
        test::waitUntil([&] { return screenshot(u"app-wayland-pane.png"_s).copy(heading) != before; }, 30000))
        << "the click in the sidebar did not switch panes";

    // A drag of the top strip: once the application has handed the drag to the compositor (the window
    // starts to follow), the window keeps its distance to the pointer until the button is let go.
    const QPoint grab = shown->rect.topLeft() + QPoint(shown->rect.width() / 2, 24);
    QPoint at = grab;
    pointer.moveTo(at, layout);
    pointer.press();
    std::optional<Toplevel> moved;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            pointer.moveTo(at += QPoint(-2, 1), layout);
            return (moved = window()) && moved->rect.topLeft() != shown->rect.topLeft();
        },
        15000))
        << "the drag did not move the window";
    // The tree the compositor reports can trail its pointer by a transaction: the distance is taken
    // once the window has stood still for a while with the pointer at rest.
    ASSERT_TRUE(settled(moved)) << "the window kept moving with the pointer at rest";
    const QPoint following = moved->rect.topLeft() - at;
    for (int step = 0; step < 10; ++step)
        pointer.moveTo(at += QPoint(-6, 5), layout);
    pointer.release();
    // The compositor scales the pointer's absolute place to the layout in floating point and reports
    // whole pixels: the distance can be a pixel off either way.
    QPoint distance;
    const auto keepsDistance = [&] {
        if (!(moved = window())) return false;
        distance = moved->rect.topLeft() - at;
        return std::abs(distance.x() - following.x()) <= 1 && std::abs(distance.y() - following.y()) <= 1;
    };
    ASSERT_TRUE(test::waitUntil(keepsDistance, 30000))
        << "the window did not follow the pointer: " << distance.x() << "," << distance.y()
        << " from it, not " << following.x() << "," << following.y();
    screenshot(u"app-wayland-moved.png"_s);

    // The tray menu's feedback item opens the feedback window, a Wayland window of its own.
    ASSERT_TRUE(clickTrayMenuItem(u"Send feedback…"_s)) << "the tray menu has no feedback item";
    QList<Toplevel> feedback;
    ASSERT_TRUE(
        test::waitUntil([&] { return (feedback = windowsTitled(u"Send feedback"_s)).size() == 1; }, 30000))
        << "the feedback window did not open";
    EXPECT_EQ(feedback.first().shell, u"xdg_shell"_s);
    screenshot(u"app-wayland-feedback.png"_s);

    test::expectQuitsOnSigterm(first, log);
}

TEST(AppWithoutUsablePlatform, AWaylandDisplayThatCannotBeReachedIsNamedAndExitsTwo) {
    QTemporaryDir runtime;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    env.insert(u"WAYLAND_DISPLAY"_s, u"wayland-9"_s);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(QV_APP), {});
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "never Qt's abort";
    EXPECT_EQ(app.exitCode(), 2);
    const QByteArray message = app.readAllStandardError();
    EXPECT_TRUE(message.contains("the Wayland display wayland-9 cannot be reached")) << message.constData();
    EXPECT_TRUE(message.contains("no X display is set")) << message.constData();
}

} // namespace
} // namespace quorvel
