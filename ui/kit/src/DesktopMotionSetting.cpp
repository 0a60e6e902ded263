#include "DesktopMotionSetting.h"

#include "quorvel/kit/KitLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

const QString portal = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

struct Setting {
    QString group;
    QString key;
    // Whether the value asks for less motion; nothing where it says nothing (a value of another type than
    // the portal or the desktop writes).
    std::optional<bool> (*reduces)(const QVariant& value);
};

// The settings' table; reducesMotion() says how their answers combine.
constexpr std::size_t standard = 0;
constexpr std::size_t gnomeSwitch = 1;
constexpr std::size_t plasmaSpeed = 2;
const std::array<Setting, 3> settings{{
    {u"org.freedesktop.appearance"_s, u"reduced-motion"_s,
     [](const QVariant& preference) -> std::optional<bool> {
         if (preference.typeId() != QMetaType::UInt) return std::nullopt;
         return preference.toUInt() == 1; // any other value is no preference
     }},
    {u"org.gnome.desktop.interface"_s, u"enable-animations"_s,
     [](const QVariant& on) -> std::optional<bool> {
         if (on.typeId() != QMetaType::Bool) return std::nullopt;
         return !on.toBool();
     }},
    // Plasma scales every animation's length by the factor; its portal may hand it over as text.
    {u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s,
     [](const QVariant& factor) -> std::optional<bool> {
         bool number = false;
         const double value = factor.toDouble(&number);
         if (!number) return std::nullopt;
         return value <= 0;
     }},
}};

// The first version's Read wraps the value in a second variant.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool portalIsAbsent(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1StringView("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

DesktopMotionSetting::DesktopMotionSetting(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
    if (!bus_.isConnected()) {
        askGsettings();
        return;
    }
    // The slot's argument type is looked up by name, which fails until the type is registered: without
    // this the connection failed whenever nothing else in the application had registered it yet.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(portal, portalPath, settingsInterface, u"SettingChanged"_s, this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // A portal started after us (or again, after it crashed) is asked afresh; one gone leaves the answers.
    auto* watcher = new QDBusServiceWatcher(portal, bus_, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopMotionSetting::readPortal);
    readPortal();
}

bool DesktopMotionSetting::reducesMotion() const {
    // GNOME's switch off asks for less motion whatever the standard preference says. Where the portal
    // holds that preference, it decides over Plasma's speed, whose changes the portal never announces (so
    // the speed may be out of date). A setting that said nothing is full motion.
    if (answers_[gnomeSwitch].value_or(false)) return true;
    if (answers_[standard]) return *answers_[standard];
    return answers_[plasmaSpeed].value_or(false);
}

void DesktopMotionSetting::readPortal() {
    for (std::size_t i = 0; i < settings.size(); ++i)
        read(i, false);
}

void DesktopMotionSetting::read(std::size_t setting, bool firstVersion) {
    QDBusMessage ask = QDBusMessage::createMethodCall(portal, portalPath, settingsInterface,
                                                      firstVersion ? u"Read"_s : u"ReadOne"_s);
    ask << settings[setting].group << settings[setting].key;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, setting, firstVersion](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *finished;
                if (!reply.isError()) {
                    settingChanged(settings[setting].group, settings[setting].key, reply.value());
                } else if (reply.error().type() == QDBusError::UnknownMethod && !firstVersion) {
                    read(setting, true);
                } else if (portalIsAbsent(reply.error())) {
                    askGsettings();
                }
            });
}

void DesktopMotionSetting::settingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (settings[i].group != group || settings[i].key != key) continue;
        const bool was = reducesMotion();
        answers_[i] = settings[i].reduces(unwrapped(value.variant()));
        if (reducesMotion() != was)
            qCInfo(lcUi) << (reducesMotion() ? "the desktop asks for less motion"
                                             : "the desktop allows full motion");
    }
}

// Without waiting for it either: the tool may be slow or missing.
void DesktopMotionSetting::askGsettings() {
    if (askedGsettings_) return;
    askedGsettings_ = true;
    auto* gsettings = new QProcess(this);
    connect(gsettings, &QProcess::finished, this, [this, gsettings](int code, QProcess::ExitStatus status) {
        gsettings->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            settingChanged(settings[gnomeSwitch].group, settings[gnomeSwitch].key,
                           QDBusVariant(gsettings->readAllStandardOutput().trimmed() != "false"));
    });
    connect(gsettings, &QProcess::errorOccurred, gsettings, [gsettings](QProcess::ProcessError) {
        if (gsettings->state() == QProcess::NotRunning) gsettings->deleteLater();
    });
    gsettings->start(u"gsettings"_s, {u"get"_s, settings[gnomeSwitch].group, settings[gnomeSwitch].key});
}

} // namespace quorvel
