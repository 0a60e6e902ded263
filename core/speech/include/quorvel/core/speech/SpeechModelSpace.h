// The disk a speech-model download needs before it starts: the files still to come, and the converted
// weights written beside them (a byte a weight and its scales: at most half of what half-precision or
// wider weights take), since the download goes only once the conversion is done. The first-start step
// and the downloader both ask this, so that the step never says it fits where the download refuses.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

struct SpeechModelSpace {
    // The bytes this user may still write where a folder is; none when the system cannot tell.
    using FreeBytes = std::function<std::optional<qint64>(const QString& folder)>;

    qint64 toDownload = 0;
    qint64 kept = 0;

    // For a download of `downloadBytes` whose files are staged in `staging` (what is there counts as
    // downloaded).
    static SpeechModelSpace of(qint64 downloadBytes, const QString& staging);

    qint64 needed() const { return toDownload + kept; }
    // None when it fits in `available` bytes (or they are not known); else the user's message:
    // "Not enough free disk space: 3.76 GB needed (2.51 GB to download, 1.25 GB kept), 1.2 GB free."
    std::optional<QString> shortfall(std::optional<qint64> available) const;
};

} // namespace quorvel
