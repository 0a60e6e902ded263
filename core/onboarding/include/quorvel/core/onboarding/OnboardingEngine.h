// Everything the first-start flow asks of the rest of the application, as one record of operations:
// the live record drives the real downloads, recorder, recogniser, polish and pill (liveOnboardingEngine),
// tests hand in their own. Every operation is called on the main thread and every callback is made
// there, possibly before the operation returns.
#pragma once

#include "quorvel/core/models/RemoteManifest.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel {

struct OnboardingEngine {
    // Amounts in mebibytes (bytes / 1,048,576). A total of 0 means it is not known yet.
    struct DownloadProgress {
        enum class Stage { preparing, downloading, converting };
        double receivedBytes = 0;
        double totalBytes = 0;
        Stage stage = Stage::downloading;
        // The whole job's share done, download and conversion together (0 … 1); none: received over
        // total.
        std::optional<double> fraction;
    };

    struct DownloadResult {
        bool ok = true;
        QString message; // why it failed; may be empty

        static DownloadResult success() { return {}; }
        static DownloadResult failure(QString message) { return {false, std::move(message)}; }
        friend bool operator==(const DownloadResult&, const DownloadResult&) = default;
    };

    struct TierProgress {
        struct Phase {
            enum class Kind { failed, waiting, downloading, finishing, ready };
            Kind kind = Kind::waiting;
            QString reason; // failed only

            static Phase failed(QString reason) { return {Kind::failed, std::move(reason)}; }
            bool inFlight() const {
                return kind == Kind::waiting || kind == Kind::downloading || kind == Kind::finishing;
            }
            friend bool operator==(const Phase& a, const Phase& b) {
                return a.kind == b.kind && (a.kind != Kind::failed || a.reason == b.reason);
            }
        };
        Phase phase;
        double fraction = 0;
        QString caption; // shown under the tier

        friend bool operator==(const TierProgress&, const TierProgress&) = default;
    };

    struct TryOutcome {
        enum class Kind { transcribed, polished, failed };
        Kind kind = Kind::failed;
        QString text; // the raw transcript, the final text, or a message for the user

        static TryOutcome transcribed(QString text) { return {Kind::transcribed, std::move(text)}; }
        static TryOutcome polished(QString text) { return {Kind::polished, std::move(text)}; }
        static TryOutcome failed(QString message) { return {Kind::failed, std::move(message)}; }
        friend bool operator==(const TryOutcome&, const TryOutcome&) = default;
    };

    using ProgressCallback = std::function<void(const DownloadProgress&)>;
    using ResultCallback = std::function<void(const DownloadResult&)>;
    using ManifestCallback = std::function<void(std::optional<RemoteManifest>)>;
    using TierCallback = std::function<void(const QString& tier, const TierProgress&)>;
    using OutcomeCallback = std::function<void(const TryOutcome&)>;

    // Makes the speech model available: progress any number of times, then the result once.
    std::function<void(ProgressCallback progress, ResultCallback completion)> startParakeetDownload;
    std::function<void()> cancelParakeetDownload;
    // The downloadable polish tiers, or none when they cannot be had.
    std::function<void(ManifestCallback done)> fetchManifest = [](ManifestCallback done) {
        done(std::nullopt);
    };
    // Brings each listed tier to ready or failed, reporting every change.
    std::function<void(const QStringList& tiers, TierCallback onProgress)> startTierDownloads;
    // Makes the tier the active polish tier and switches polish on.
    std::function<void(const QString& tier)> finishModelSetup;
    // Stores the user's pill choice in the settings.
    std::function<void(bool shown)> applyPillChoice;
    // Shows or hides the real pill as a preview; settings untouched.
    std::function<void(bool shown)> previewPill;
    std::function<void()> startTryRecording;
    // Stops the take and reports transcribed then polished, or a single failed.
    std::function<void(OutcomeCallback outcome)> stopTryRecording;
};

} // namespace quorvel
