#include "TierPaneModel.h"

#include "quorvel/core/models/BackendClient.h"
#include "quorvel/core/models/UpdateController.h"
#include "quorvel/core/state/AppState.h"

#include <QPointer>

namespace quorvel {

TierPaneModel::TierPaneModel(AppState& state, UpdateController& updates, LLMDownloadManager& downloads,
                             QObject* parent)
    : QObject(parent), state_(state), updates_(updates), downloads_(downloads) {
    for (const auto& [tier, download] : downloads_.states())
        phases_[tier] = download.phase;
    readManifest();
    connect(&downloads_, &LLMDownloadManager::statesChanged, this, &TierPaneModel::downloadsChanged);
    connect(&updates_, &UpdateController::changed, this, &TierPaneModel::changed);
    connect(&state_, &AppState::polishTiersChanged, this, &TierPaneModel::changed);
    connect(&state_, &AppState::activatingTierIDChanged, this, &TierPaneModel::changed);
    // A failed fetch changes nothing: the last offer and the updatable set stay as they were.
    BackendClient::fetchRemoteManifest(this, [this](ManifestFetch fetch) {
        if (!fetch.ok()) return;
        updates_.setLastRemoteManifest(std::move(*fetch.manifest));
        updates_.refreshModelDiff();
    });
}

void TierPaneModel::readManifest() {
    manifest_ = TierManifest::load(); // ensures models/llm
    // Looked at once per read: rows are drawn again on every progress step.
    deployed_.clear();
    if (manifest_)
        for (const auto& [tier, entry] : manifest_->tiers)
            if (manifest_->isDeployed(tier)) deployed_.insert(tier);
}

void TierPaneModel::downloadsChanged() {
    // Progress steps come many times a second; only a change of phase (an install finished, a download
    // queued or failed) can change what is installed.
    bool phaseChanged = false;
    for (const auto& [tier, download] : downloads_.states()) {
        const auto it = phases_.find(tier);
        if (it == phases_.end() || it->second != download.phase) phaseChanged = true;
        phases_[tier] = download.phase;
    }
    if (phaseChanged) {
        readManifest();
        updates_.refreshModelDiff(); // emits changed
    }
    emit changed();
}

TierFacts TierPaneModel::facts(const QString& tierID) const {
    TierFacts facts;
    facts.deployed = deployed_.contains(tierID);
    facts.updatable = updates_.modelUpdatesAvailable().contains(tierID);
    facts.download = downloads_.state(tierID);
    if (manifest_)
        if (const auto it = manifest_->tiers.find(tierID); it != manifest_->tiers.end())
            facts.installedVersion = it->second.version;
    return facts;
}

void TierPaneModel::startDownload(const QString& tierID) {
    updates_.startTierDownload(tierID, [state = QPointer<AppState>(&state_)](std::optional<QString> message) {
        if (message && state) state->showToast(*message);
    });
}

} // namespace quorvel
