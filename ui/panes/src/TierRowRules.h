// What the trailing control of a model row shows, decided from what is known of the model: the rows of
// the Models pane (speech model and polish tiers) and of the Updates pane. Pure: the panes draw the
// answer (TrailingControl).
#pragma once

#include "quorvel/core/models/LLMDownloadManager.h"

#include <QString>

#include <optional>

namespace quorvel {

// A polish tier as its row sees it.
struct TierFacts {
    bool deployed = false;  // listed in the pane's copy of the local manifest, with its files
    bool updatable = false; // the backend offers another version of an installed tier
    std::optional<LLMDownloadManager::TierDownloadState> download; // none: never queued
    std::optional<QString> installedVersion; // the local manifest's version, when it lists the tier
};

// The speech model as its row sees it.
struct SpeechFacts {
    enum class Kind { failed, unloaded, loading, ready };
    enum class Stage { preparing, downloading, converting };
    Kind kind = Kind::unloaded;
    QString failure;
    std::optional<Stage> stage; // while loading
    double fraction = 0;
    qint64 completedBytes = 0;
    qint64 expectedBytes = 0;
    bool onDisk = false; // the model's files are in place

    friend bool operator==(const SpeechFacts&, const SpeechFacts&) = default;
};

struct TrailingSpec {
    enum class Kind {
        progress,  // a download bar: fraction and caption
        failed,    // the message in red and "Retry"
        installed, // optionally "Update", then a tag or "Make active"
        update,    // "Update" alone
        upToDate,  // the text "Up to date"
        download,  // "Download"
    };
    enum class Tag { none, warming, active, makeActive };

    Kind kind = Kind::download;
    double fraction = 0;
    QString text; // the bar's caption, or the failure's message
    bool offerUpdate = false;
    Tag tag = Tag::none;
    bool makeActiveEnabled = true;

    friend bool operator==(const TrailingSpec&, const TrailingSpec&) = default;

    static TrailingSpec progress(double fraction, QString caption);
    static TrailingSpec failed(QString message);
    static TrailingSpec installed(bool offerUpdate, Tag tag, bool makeActiveEnabled = true);
    static TrailingSpec of(Kind kind);
};

namespace TierRowRules {

// A download under way, queued or failed, which both panes show alike; none when the state is absent,
// ready, or idle without a caption.
std::optional<TrailingSpec> downloadShown(const std::optional<LLMDownloadManager::TierDownloadState>& state);

// A tier row of the Models pane. `activating` is the tier being warmed after "Make active", if any.
TrailingSpec models(const TierFacts& facts, const QString& tierID, bool active,
                    const std::optional<QString>& activating);
// A tier row of the Updates pane.
TrailingSpec updates(const TierFacts& facts);
// The speech model's row of the Models pane.
TrailingSpec speech(const SpeechFacts& facts);

// The second text of a tier row of the Models pane: the blurb, then the installed version or the
// download size.
QString modelsMeta(const QString& blurb, double diskGB, const TierFacts& facts);
// The second text of a tier row of the Updates pane.
QString updatesSub(const TierFacts& facts);

} // namespace TierRowRules
} // namespace quorvel
