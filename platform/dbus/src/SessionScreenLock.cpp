/*
 * Merges two sources, logind's lock hint and the session's screen saver, into one lock state. Each
 * source reports through update, which stores both flags and emits lockedChanged only when the
 * combined answer of isLocked changes. A source passes the stored flag of the other along
 * unchanged, so neither overwrites what the other said.
 */
#include "quorvel/platform/dbus/SessionScreenLock.h"

#include "SessionLogging.h"
#include "quorvel/platform/dbus/LogindSession.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

using namespace Qt::StringLiterals;

namespace quorvel::dbus {
namespace {

const QString screenSaverService = u"org.freedesktop.ScreenSaver"_s;
const QString screenSaverPath = u"/org/freedesktop/ScreenSaver"_s;

} // namespace

SessionScreenLock::SessionScreenLock(LogindSession& login, std::optional<QDBusConnection> screenSaverBus,
                                     QObject* parent)
    : ScreenLock(parent), bus_(std::move(screenSaverBus)), loginLocked_(login.isLocked()) {
    connect(&login, &LogindSession::lockedChanged, this,
            [this](bool locked) { update(locked, screenSaverActive_); });
    // Without a usable session bus the logind connection made above remains the only source.
    if (!bus_ || !bus_->isConnected()) return;
    bus_->connect(screenSaverService, screenSaverPath, screenSaverService, u"ActiveChanged"_s, this,
                  SLOT(screenSaverActiveChanged(bool)));
    // A screen saver started after us (or again, after it crashed) is asked afresh; one gone says nothing.
    watcher_ =
        new QDBusServiceWatcher(screenSaverService, *bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // An empty new owner means the service left the bus. Its flag is cleared, since a
                // saver that vanished while active would otherwise keep counting as active.
                if (owner.isEmpty())
                    update(loginLocked_, false);
                else
                    readScreenSaver();
            });
    // The first state has to be asked for, as ActiveChanged only tells of later changes.
    readScreenSaver();
}

SessionScreenLock::~SessionScreenLock() = default;

// Dereferences bus_, so it may run only after the constructor's check has passed.
void SessionScreenLock::readScreenSaver() {
    const QDBusMessage ask = QDBusMessage::createMethodCall(screenSaverService, screenSaverPath,
                                                            screenSaverService, u"GetActive"_s);
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<bool> reply = *finished;
        // An error leaves the screen saver's flag as it was.
        if (reply.isError()) {
            qCInfo(lcSession).noquote()
                << u"No screen saver answers (%1): logind alone tells whether the screen "
                   u"is locked"_s.arg(reply.error().message());
            return;
        }
        update(loginLocked_, reply.value());
    });
}

void SessionScreenLock::screenSaverActiveChanged(bool active) {
    update(loginLocked_, active);
}

void SessionScreenLock::update(bool loginLocked, bool screenSaverActive) {
    // Taken before the flags are overwritten, since isLocked is asked again below to detect the
    // change.
    const bool was = isLocked();
    loginLocked_ = loginLocked;
    screenSaverActive_ = screenSaverActive;
    if (isLocked() == was) return;
    qCInfo(lcSession) << (isLocked() ? "The screen is locked: the keys start nothing and no take goes on"
                                     : "The screen is unlocked");
    emit lockedChanged(isLocked());
}

} // namespace quorvel::dbus
