/*
 * Tracks whether the application or an installed model tier has an update and announces changes
 * through changed(). Construction starts the updater, a first manifest fetch and the recurring
 * check. A successful fetch replaces lastRemoteManifest_, which refreshModelDiff() compares with
 * the manifest on disk. startTierDownload() refreshes the same copy and falls back on it when the
 * fetch fails.
 */
#include "quorvel/core/models/UpdateController.h"

#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/TierManifest.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

const QString unreachable = u"Couldn't reach the update server"_s;

} // namespace

UpdateController& UpdateController::shared() {
    static auto* controller = new UpdateController; // lives as long as the process
    return *controller;
}

// updater_ may take its pointer from ownUpdater_, and members are initialised in declaration
// order, so ownUpdater_ has to stay declared before it.
UpdateController::UpdateController(UpdateControllerEnvironment environment, QObject* parent)
    : QObject(parent), ownUpdater_(environment.updater ? nullptr : std::make_unique<PackageManagerUpdater>()),
      updater_(environment.updater ? environment.updater : ownUpdater_.get()),
      clock_(environment.clock ? *environment.clock : Clock::system()),
      downloads_(environment.downloads ? *environment.downloads : LLMDownloadManager::shared()) {
    // The observer may outlive nothing: the updater belongs to this controller or to its creator,
    // and calls arriving after the controller is gone are dropped with this context.
    updater_->start({[this] {
                         appUpdateAvailable_ = true;
                         emit changed();
                     },
                     [this] {
                         appUpdateAvailable_ = false;
                         emit changed();
                     }});
    fetchAndCompare();
    armDailyCheck();
}

UpdateController::~UpdateController() = default;

void UpdateController::setLastRemoteManifest(RemoteManifest manifest) {
    lastRemoteManifest_ = std::move(manifest);
    emit changed();
}

void UpdateController::fetchAndCompare() {
    BackendClient::fetchRemoteManifest(this, [this](ManifestFetch fetch) {
        if (!fetch.ok()) return; // the next daily check, or a pane, tries again
        lastRemoteManifest_ = std::move(fetch.manifest);
        refreshModelDiff();
    });
}

// Each run arms the next whatever becomes of its fetch, so a failed one doesn't end the checks.
void UpdateController::armDailyCheck() {
    recheckTimer_ = clock_.startTimer(recheckInterval, [this] {
        fetchAndCompare();
        armDailyCheck();
    });
}

// Without a remote manifest the earlier result stands. Otherwise the set is built anew, so a tier
// brought up to date drops out of it.
void UpdateController::refreshModelDiff() {
    if (!lastRemoteManifest_) return;
    std::set<QString> updates;
    for (const QString& tier : {u"light"_s, u"flash"_s}) {
        const RemoteTier* remote = lastRemoteManifest_->tier(tier);
        if (!remote) continue;
        const auto local = TierManifest::load();
        if (!local || !local->isDeployed(tier)) continue;
        // at() can't throw, since isDeployed() is false for a tier without an entry. Versions are
        // compared as text for any difference: local "3" against remote "2" is listed too.
        if (local->tiers.at(tier).version != remote->version) updates.insert(tier);
    }
    modelUpdatesAvailable_ = std::move(updates);
    emit changed();
}

// done is called once on each path through the callback; nullopt says the download was handed
// over, not how it ended.
void UpdateController::startTierDownload(const QString& tier,
                                         std::function<void(std::optional<QString>)> done) {
    BackendClient::fetchRemoteManifest(this, [this, tier, done = std::move(done)](ManifestFetch fetch) {
        if (fetch.ok()) {
            lastRemoteManifest_ = std::move(fetch.manifest);
            emit changed();
        } else if (!lastRemoteManifest_) {
            return done(unreachable);
        }
        const RemoteTier* entry = lastRemoteManifest_->tier(tier);
        if (!entry) return done(unreachable);
        downloads_.download(tier, *entry);
        done(std::nullopt);
    });
}

void UpdateController::checkForAppUpdates() {
    updater_->checkForUpdates();
}

} // namespace quorvel
