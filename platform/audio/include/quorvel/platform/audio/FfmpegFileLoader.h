// Decodes any local audio or video file with an audio stream to 16 kHz mono floats with FFmpeg. Each
// file is decoded on the loader's own low-priority worker, packet by packet, through a converter of its
// own: nothing is shared with live capture, so a long file never holds up a take.
#pragma once

#include "quorvel/core/audio/AudioFileLoader.h"
#include "quorvel/core/base/SerialWorker.h"

#include <functional>

namespace quorvel::audio {

class FfmpegFileLoader final : public AudioFileLoader {
public:
    // Files longer than `maxDuration` are refused.
    explicit FfmpegFileLoader(std::chrono::seconds maxDuration = AudioFileLoader::maxDuration);
    // Finishes the files already asked for.
    ~FfmpegFileLoader() override;

    // Files are decoded one after another, in the order asked.
    QFuture<AudioFileLoad> load16kMono(const QUrl& url) override;

    // The share of the file read so far; returning false stops the decoding with a `stopped` error.
    using Progress = std::function<bool(double fraction)>;

    // The decoding itself, on the caller's thread. Only local files are opened (the file protocol
    // alone), and playlists, file lists and manifests, which would open further files, are refused.
    // `progress` hears each new thousandth of the file read. A file longer than `maxDuration` is refused
    // before it is decoded when its container says so, else once its samples reach that length: they
    // never take more memory than that length's.
    static AudioFileLoad decode(const QUrl& url, const Progress& progress = {},
                                std::chrono::seconds maxDuration = AudioFileLoader::maxDuration);

private:
    SerialWorker worker_;
    std::chrono::seconds maxDuration_;
};

} // namespace quorvel::audio
