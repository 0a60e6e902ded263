// What puts the speech model into its folder before the recogniser loads it: the presence check, and
// the fetch (download, checks and conversion) that a warm-up runs on a worker thread.
#pragma once

#include "quorvel/core/base/CancellationToken.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class SpeechModelInstaller {
public:
    enum class Phase { listing, downloading, compiling };
    // Fraction done (0 … 1) and the phase it belongs to; called on the installing thread.
    using Progress = std::function<void(double fraction, Phase phase)>;

    struct Outcome {
        std::optional<QString> error; // a sentence for the user, when the fetch failed
        QString folder;               // the folder to load from, when it succeeded
        bool cancelled = false;       // it stopped because the token was cancelled
    };

    virtual ~SpeechModelInstaller() = default;

    // Whether `folder` holds a complete model, judged from sizes and headers without reading the
    // weights through. Touches no network.
    virtual bool isInstalled(const QString& folder) const = 0;

    // Blocks until `folder` holds a model it has checked file by file, fetching and converting only
    // what is missing or damaged; the network is not touched when nothing is. Called on a worker
    // thread, one fetch per folder at a time. Returns soon after `cancel` is cancelled.
    virtual Outcome install(const QString& folder, const Progress& progress,
                            const CancellationToken& cancel) = 0;

    // The bytes the folder holds once the download is complete: the total of the files to fetch.
    virtual qint64 expectedBytes() const = 0;
};

} // namespace quorvel
