/*
 * Decides what a model row's trailing control and second text show, from plain facts passed in and
 * without keeping state. For polish tiers, downloadShown() is asked first, so a download under
 * way, queued or failed hides the installed state; only when it has no answer do models() and
 * updates() look at the other facts. The speech model has no such download record and is judged by
 * its kind, stage and files on disk. In each function the order of the checks is the order of
 * precedence.
 */
#include "TierRowRules.h"

#include "quorvel/core/base/ByteCountText.h"

using namespace Qt::StringLiterals;

namespace quorvel {

using Phase = LLMDownloadManager::Phase;

// Like the other makers, starts from of(), so fields that don't belong to the kind keep their
// defaults and specs compare equal when they show the same thing.
TrailingSpec TrailingSpec::progress(double fraction, QString caption) {
    TrailingSpec spec = of(Kind::progress);
    spec.fraction = fraction;
    spec.text = std::move(caption);
    return spec;
}

TrailingSpec TrailingSpec::failed(QString message) {
    TrailingSpec spec = of(Kind::failed);
    spec.text = std::move(message);
    return spec;
}

TrailingSpec TrailingSpec::installed(bool offerUpdate, Tag tag, bool makeActiveEnabled) {
    TrailingSpec spec = of(Kind::installed);
    spec.offerUpdate = offerUpdate;
    spec.tag = tag;
    spec.makeActiveEnabled = makeActiveEnabled;
    return spec;
}

TrailingSpec TrailingSpec::of(Kind kind) {
    TrailingSpec spec;
    spec.kind = kind;
    return spec;
}

namespace TierRowRules {

// An empty result means the download has nothing to say and the caller goes on to the tier's other
// facts.
std::optional<TrailingSpec> downloadShown(const std::optional<LLMDownloadManager::TierDownloadState>& state) {
    if (!state) return std::nullopt;
    switch (state->phase) {
    case Phase::downloading:
    case Phase::verifying:
    case Phase::unpacking:
        return TrailingSpec::progress(state->progress, state->caption);
    case Phase::idle:
        // Queued behind another download; idle without a caption is no download at all.
        if (state->caption.isEmpty()) return std::nullopt;
        // A queued download has made no progress yet, so the bar stands at 0 and the caption does
        // the telling.
        return TrailingSpec::progress(0, state->caption);
    case Phase::failed:
        return TrailingSpec::failed(state->caption);
    // A finished download no longer matters to the row; the installed state takes over.
    case Phase::ready:
        return std::nullopt;
    }
    return std::nullopt;
}

TrailingSpec models(const TierFacts& facts, const QString& tierID, bool active,
                    const std::optional<QString>& activating) {
    if (auto shown = downloadShown(facts.download)) return *shown;
    if (!facts.deployed) return TrailingSpec::of(TrailingSpec::Kind::download);
    using Tag = TrailingSpec::Tag;
    // Tested before `active`, so a tier being warmed shows as warming even if it is also the
    // active one. An empty `activating` equals no tier.
    if (activating == tierID) return TrailingSpec::installed(facts.updatable, Tag::warming);
    if (active) return TrailingSpec::installed(facts.updatable, Tag::active);
    // While one tier is warming, the button on the other installed tiers is disabled, so a second
    // switch can't be started from them.
    return TrailingSpec::installed(facts.updatable, Tag::makeActive, !activating.has_value());
}

TrailingSpec updates(const TierFacts& facts) {
    if (auto shown = downloadShown(facts.download)) return *shown;
    // An update is offered even where the pane's copy of the manifest no longer shows the tier.
    if (facts.updatable) return TrailingSpec::of(TrailingSpec::Kind::update);
    if (facts.deployed) return TrailingSpec::of(TrailingSpec::Kind::upToDate);
    return TrailingSpec::of(TrailingSpec::Kind::download);
}

TrailingSpec speech(const SpeechFacts& facts) {
    using Kind = SpeechFacts::Kind;
    using Stage = SpeechFacts::Stage;
    switch (facts.kind) {
    case Kind::loading:
        // Only these two stages have a fraction to show. `preparing`, or no stage at all, falls
        // through to the check of the files on disk.
        if (facts.stage == Stage::downloading)
            return TrailingSpec::progress(facts.fraction, ByteCountText::format(facts.completedBytes) +
                                                              u" of "_s +
                                                              ByteCountText::format(facts.expectedBytes));
        if (facts.stage == Stage::converting) return TrailingSpec::progress(facts.fraction, u"Converting…"_s);
        // In place, it is only being read into memory.
        if (facts.onDisk) return TrailingSpec::installed(false, TrailingSpec::Tag::warming);
        return TrailingSpec::progress(0, u"Preparing…"_s);
    case Kind::failed:
        return TrailingSpec::failed(facts.failure);
    case Kind::ready:
        return TrailingSpec::installed(false, TrailingSpec::Tag::active);
    case Kind::unloaded:
        // In place, it loads with the next take.
        if (facts.onDisk) return TrailingSpec::installed(false, TrailingSpec::Tag::active);
        return TrailingSpec::of(TrailingSpec::Kind::download);
    }
    return TrailingSpec::of(TrailingSpec::Kind::download);
}

QString modelsMeta(const QString& blurb, double diskGB, const TierFacts& facts) {
    // Both facts are needed: a version listed for a tier that isn't deployed still gets the
    // download size. A diskGB of 4.66 is given as 4.7.
    if (facts.deployed && facts.installedVersion) return blurb + u"\nVersion "_s + *facts.installedVersion;
    return blurb + u"\nDownload size "_s + ByteCountText::withUnit(QString::asprintf("%.1f", diskGB), u"GB");
}

QString updatesSub(const TierFacts& facts) {
    if (facts.deployed && facts.installedVersion)
        return u"Version "_s + *facts.installedVersion +
               (facts.updatable ? u" — new version available"_s : QString());
    return u"Not downloaded yet"_s;
}

} // namespace TierRowRules
} // namespace quorvel
