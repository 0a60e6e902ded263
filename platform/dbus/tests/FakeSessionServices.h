// The session's services as the desktop backends ask them, each under its own name on a connection of
// its own to the test's private bus: logind (the manager's GetSessionByPID, or for a process outside
// any session its refusal and the user's display session, and one session object with the properties
// Active and LockedHint, read and announced as logind does), the session's screen saver (GetActive,
// ActiveChanged), and the desktop's settings portal (Read, ReadOne, SettingChanged). Changed on the
// main thread; Qt asks them on its bus thread.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include <unistd.h>

namespace quorvel::test {

// One service on a connection of its own, gone with the object.
class FakeBusService : public QDBusVirtualObject {
public:
    FakeBusService(QString service, QString path, QString connectionName)
        : service_(std::move(service)), path_(std::move(path)), name_(std::move(connectionName)),
          // The session bus the environment names now (a test may have started its desktop since the
          // D-Bus library first read it).
          bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), name_)) {}
    ~FakeBusService() override {
        leave();
        QDBusConnection::disconnectFromBus(name_);
    }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // Takes the name (and starts answering) or lets it go.
    void enter() {
        EXPECT_TRUE(bus_.registerVirtualObject(path_, this, QDBusConnection::SubPath));
        EXPECT_TRUE(bus_.registerService(service_));
    }
    void leave() {
        bus_.unregisterService(service_);
        bus_.unregisterObject(path_, QDBusConnection::UnregisterTree);
    }

    QString introspect(const QString&) const override { return {}; }

protected:
    void reply(const QDBusMessage& call, const QVariant& value) { bus_.send(call.createReply(value)); }
    void send(const QDBusMessage& message) { bus_.send(message); }

private:
    QString service_, path_, name_;
    QDBusConnection bus_;
};

class FakeLogind final : public FakeBusService {
public:
    static inline const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_33");

    // Where the test's process is: in the session, or outside any, as an application the user's service
    // manager started (a desktop's menu or autostart): logind then refuses GetSessionByPID, and the session
    // is the user's display session (the Display of the user's object).
    enum class Process { inSession, outsideSessions };

    explicit FakeLogind(bool locked = false, Process process = Process::inSession)
        : FakeBusService(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                         QStringLiteral("fake-logind")),
          process_(process) {
        locked_ = locked;
        enter();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        const QString member = message.member();
        if (member == QStringLiteral("GetSessionByPID")) {
            if (process_ == Process::inSession)
                reply(message, QVariant::fromValue(QDBusObjectPath(sessionPath)));
            else
                send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                              QStringLiteral("PID %1 does not belong to any known session")
                                                  .arg(message.arguments().value(0).toUInt())));
            return true;
        }
        if (member == QStringLiteral("GetUser")) {
            const uint uid = message.arguments().value(0).toUInt();
            if (uid == ::getuid())
                reply(message, QVariant::fromValue(QDBusObjectPath(userPath())));
            else
                send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.login1.NoSuchUser"),
                    QStringLiteral("User ID %1 is not logged in or lingering").arg(uid)));
            return true;
        }
        if (message.interface() != properties || member != QStringLiteral("Get")) return false;
        const QString property = message.arguments().value(1).toString();
        if (message.path() == userPath() &&
            message.arguments().value(0).toString() == QStringLiteral("org.freedesktop.login1.User") &&
            property == QStringLiteral("Display")) {
            QDBusArgument display; // (so)
            display.beginStructure();
            display << QStringLiteral("3") << QDBusObjectPath(sessionPath);
            display.endStructure();
            reply(message, QVariant::fromValue(QDBusVariant(QVariant::fromValue(display))));
            return true;
        }
        if (message.path() != sessionPath) return false;
        reply(message,
              QVariant::fromValue(QDBusVariant(property == lockedHint ? locked_.load() : active_.load())));
        return true;
    }

    // Changes a property and announces it: with its value, or (`withValue` false) by name only, as
    // logind may.
    void setLocked(bool locked, bool withValue = true) {
        locked_ = locked;
        announce(lockedHint, locked, withValue);
    }
    void setActive(bool active) {
        active_ = active;
        announce(QStringLiteral("Active"), active, true);
    }

private:
    static inline const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    static inline const QString lockedHint = QStringLiteral("LockedHint");

    static QString userPath() { return QStringLiteral("/org/freedesktop/login1/user/_%1").arg(::getuid()); }

    void announce(const QString& property, bool value, bool withValue) {
        QDBusMessage changed =
            QDBusMessage::createSignal(sessionPath, properties, QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session")
                << (withValue ? QVariantMap{{property, value}} : QVariantMap{})
                << (withValue ? QStringList{} : QStringList{property});
        send(changed);
    }

    const Process process_;
    std::atomic<bool> active_{true};
    std::atomic<bool> locked_{false};
};

class FakeScreenSaver final : public FakeBusService {
public:
    explicit FakeScreenSaver(bool active = false)
        : FakeBusService(interface, QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("fake-screensaver")),
          active_(active) {
        enter();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != interface || message.member() != QStringLiteral("GetActive")) return false;
        reply(message, active_.load());
        return true;
    }

    void setActive(bool active) {
        active_ = active;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                          interface, QStringLiteral("ActiveChanged"));
        changed << active;
        send(changed);
    }

private:
    static inline const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
    std::atomic<bool> active_;
};

// The settings portal of a desktop holding `settings` (namespace and key → value), in either version of
// its interface: the first has Read alone, which hands the value over wrapped in a second variant; the
// second adds ReadOne. A key it does not hold is refused with the portal's NotFound, as a desktop without
// that setting refuses it (and a portal older than the standard reduced-motion key refuses that one).
class FakeSettingsPortal final : public FakeBusService {
public:
    using Settings = QMap<std::pair<QString, QString>, QVariant>;

    FakeSettingsPortal(int version, Settings settings)
        : FakeBusService(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                         QStringLiteral("fake-settings-portal")),
          version_(version), settings_(std::move(settings)) {
        enter();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.interface() != interface) return false;
        const bool readOne = message.member() == QStringLiteral("ReadOne");
        if (!readOne && message.member() != QStringLiteral("Read")) return false;
        if (readOne && version_ < 2) {
            send(message.createErrorReply(QDBusError::UnknownMethod,
                                          QStringLiteral("No such method ReadOne")));
            return true;
        }
        const auto key =
            std::pair(message.arguments().value(0).toString(), message.arguments().value(1).toString());
        QMutexLocker lock(&mutex_);
        if (!settings_.contains(key)) {
            send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                          QStringLiteral("Requested setting not found")));
            return true;
        }
        const QVariant value = QVariant::fromValue(QDBusVariant(settings_.value(key)));
        reply(message, readOne ? value : QVariant::fromValue(QDBusVariant(value)));
        return true;
    }

    // Changes a setting and announces it, as the portal does when the desktop's settings change; Plasma's
    // animation speed changes unannounced, as Plasma's portal announces no change of it.
    void set(const QString& group, const QString& key, const QVariant& value) {
        {
            QMutexLocker lock(&mutex_);
            settings_[std::pair(group, key)] = value;
        }
        if (group == QStringLiteral("org.kde.kdeglobals.KDE") &&
            key == QStringLiteral("AnimationDurationFactor"))
            return;
        QDBusMessage changed = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
        changed << group << key << QVariant::fromValue(QDBusVariant(value));
        send(changed);
    }

private:
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

    const int version_;
    QMutex mutex_;
    Settings settings_;
};

} // namespace quorvel::test
