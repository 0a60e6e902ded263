// Desktop notifications on a private session bus: a message reaches a notification service there once,
// as the application's, and without a service nothing is shown and nothing waits.
#include "WaitUntil.h"
#include "quorvel/platform/dbus/DesktopNotifications.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quorvel::dbus::DesktopNotifications;
using quorvel::test::waitUntil;

namespace {

struct Shown {
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// A notification service of the test's own, on a connection of its own, that keeps what it is asked.
class FakeNotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    FakeNotificationService()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-notifications"_s)) {
        registered =
            bus_.registerObject(DesktopNotifications::objectPath(), this, QDBusConnection::ExportAllSlots) &&
            bus_.registerService(DesktopNotifications::serviceName());
    }
    ~FakeNotificationService() override {
        bus_.unregisterService(DesktopNotifications::serviceName());
        bus_.unregisterObject(DesktopNotifications::objectPath());
        QDBusConnection::disconnectFromBus(u"fake-notifications"_s);
    }

    bool registered = false;
    std::vector<Shown> shown;

public slots:
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        shown.push_back({appName, icon, summary, body, hints});
        return uint(shown.size());
    }

private:
    QDBusConnection bus_;
};

TEST(DesktopNotifications, AMessageIsShownOnceAsTheApplications) {
    FakeNotificationService service;
    ASSERT_TRUE(service.registered);
    DesktopNotifications notifications;
    std::vector<uint> ids;
    QObject::connect(&notifications, &DesktopNotifications::shown, [&](uint id) { ids.push_back(id); });
    notifications.notify(u"Download a model in Updates first."_s);
    notifications.notify(u"Transcription failed"_s);
    ASSERT_TRUE(waitUntil([&] { return ids.size() == 2; }));

    ASSERT_EQ(service.shown.size(), 2u);
    EXPECT_EQ(service.shown[0].summary, u"Download a model in Updates first."_s);
    EXPECT_EQ(service.shown[1].summary, u"Transcription failed"_s);
    for (const Shown& s : service.shown) {
        EXPECT_EQ(s.appName, u"quorvel"_s);
        EXPECT_EQ(s.icon, u"quorvel"_s);
        EXPECT_EQ(s.body, QString());
        EXPECT_EQ(s.hints.value(u"desktop-entry"_s).toString(), u"quorvel"_s);
    }
}

TEST(DesktopNotifications, WithoutAServiceNothingIsShownAndNothingWaits) {
    DesktopNotifications notifications;
    int failures = 0;
    QObject::connect(&notifications, &DesktopNotifications::failed, [&] { ++failures; });
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()); // connected before the clock starts
    QElapsedTimer timer;
    timer.start();
    notifications.notify(u"Transcription failed"_s);
    // Far below the bus's 25 s call time-out, beyond what a loaded machine takes to send a call.
    EXPECT_LT(timer.elapsed(), 5000) << "the call went on without waiting for an answer";
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
}

} // namespace

#include "desktop_notifications_test.moc"
