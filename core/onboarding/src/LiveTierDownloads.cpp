#include "LiveOnboarding.h"
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/DiskSpace.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/BackendClient.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/TierManifest.h"

#include <map>

using namespace Qt::StringLiterals;

namespace quorvel::live {
namespace {

using TierProgress = OnboardingEngine::TierProgress;
using PhaseKind = TierProgress::Phase::Kind;
using DownloadPhase = LLMDownloadManager::Phase;

TierProgress installed() {
    return {{PhaseKind::ready, {}}, 1, u"Installed ✓"_s};
}

TierProgress unobtainable() {
    return {TierProgress::Phase::failed(u"Unavailable"_s), 0, u"Couldn't reach the server"_s};
}

TierProgress progressOf(const LLMDownloadManager::TierDownloadState& state) {
    switch (state.phase) {
    case DownloadPhase::idle:
        return {{PhaseKind::waiting, {}}, state.progress, u"Waiting…"_s};
    case DownloadPhase::downloading: {
        // Until the size is known there is no share to show.
        if (state.totalBytes <= 0 || state.caption.isEmpty())
            return {
                {PhaseKind::downloading, {}}, state.totalBytes <= 0 ? 0 : state.progress, u"Downloading…"_s};
        const long long percent = state.progress > 0 ? static_cast<long long>(state.progress * 100) : 0;
        return {{PhaseKind::downloading, {}},
                state.progress,
                state.caption + u" · "_s + QString::number(percent) + u"%"_s};
    }
    case DownloadPhase::verifying:
    case DownloadPhase::unpacking:
        return {{PhaseKind::finishing, {}}, 1, state.caption};
    case DownloadPhase::ready:
        return installed();
    case DownloadPhase::failed:
        return {TierProgress::Phase::failed(state.caption), state.progress, state.caption};
    }
    return {};
}

// Why the tier is not fetched: sizes that cannot be right, or too little disk for the archive and what
// it unpacks to, which are on disk together until the install ends.
std::optional<QString> refusal(const Context& context, const RemoteTier& tier) {
    if (auto fault = tier.sizeFault()) return fault;
    const qint64 unpacked = tier.unpackedBytes.value_or(tier.bytes);
    return DiskSpace::shortfall(tier.bytes + unpacked, context.parts.freeBytes(ModelPaths::llm()),
                                ByteCountText::format(tier.bytes) + u" download, "_s +
                                    ByteCountText::format(unpacked) + u" unpacked"_s);
}

// Whether the manager is already at work on the tier (running or queued).
bool isUnderWay(const LLMDownloadManager& manager, const QString& tier) {
    const auto state = manager.state(tier);
    return state && (state->phase == DownloadPhase::idle || state->phase == DownloadPhase::downloading ||
                     state->phase == DownloadPhase::verifying || state->phase == DownloadPhase::unpacking);
}

} // namespace

void fetchManifest(const std::shared_ptr<Context>& context, OnboardingEngine::ManifestCallback done) {
    BackendClient::fetchRemoteManifest(
        &context->anchor, [done = std::move(done)](ManifestFetch fetch) { done(fetch.manifest); });
}

void startTierDownloads(const std::shared_ptr<Context>& context, const QStringList& tiers,
                        OnboardingEngine::TierCallback onProgress) {
    // A missing or damaged local manifest counts as nothing installed.
    const std::optional<TierManifest> local = TierManifest::load();
    // The answer goes with the context's anchor, so the context itself is not held here.
    BackendClient::fetchRemoteManifest(&context->anchor, [context = context.get(), tiers, local,
                                                          onProgress =
                                                              std::move(onProgress)](ManifestFetch fetch) {
        LLMDownloadManager& manager = context->parts.tierDownloads;
        QStringList started;
        // A tier's state as it stood before this call asked for it: a failure that is still that one
        // belongs to an earlier round and is not reported as this round's.
        auto before = std::make_shared<std::map<QString, LLMDownloadManager::TierDownloadState>>();
        for (const QString& tier : tiers) {
            const RemoteTier* remote = fetch.manifest ? fetch.manifest->tier(tier) : nullptr;
            if (local && local->isDeployed(tier)) {
                onProgress(tier, installed());
            } else if (!remote) {
                onProgress(tier, unobtainable());
            } else if (auto refused = isUnderWay(manager, tier) ? std::nullopt : refusal(*context, *remote)) {
                onProgress(tier, {TierProgress::Phase::failed(*refused), 0, *refused});
            } else {
                if (const auto state = manager.state(tier); state && state->phase == DownloadPhase::failed)
                    (*before)[tier] = *state;
                started << tier;
                manager.download(tier, *remote);
            }
        }
        if (started.isEmpty()) return; // an earlier round's subscription runs on
        auto deliver = [&manager, started, before, onProgress] {
            for (const QString& tier : started) {
                const auto state = manager.state(tier);
                if (!state) continue;
                const auto stale = before->find(tier);
                if (stale != before->end()) {
                    if (stale->second == *state) continue;
                    before->erase(stale);
                }
                onProgress(tier, progressOf(*state));
            }
        };
        context->tiers.drop();
        context->tiers.add(
            QObject::connect(&manager, &LLMDownloadManager::statesChanged, &context->anchor, deliver));
        deliver();
    });
}

} // namespace quorvel::live
