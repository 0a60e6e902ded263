// The record of the other programs' streams that a take turned down: what each was and what it was
// set to. It is kept on disk while they are down, so that a run that ended without setting them back
// (a crash, a kill) is mended by the next one. Pure: no server here.
#pragma once

#include <QByteArray>

#include <pulse/def.h>
#include <pulse/volume.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::audio {

struct LoweredStream {
    std::uint32_t index = PA_INVALID_INDEX; // the sink input
    pa_cvolume original{};
    pa_cvolume lowered{};
};

struct LoweredPlayback {
    qint64 processId = 0;     // the run that turned them down
    std::uint32_t server = 0; // the server's cookie: indices mean nothing on another server
    std::vector<LoweredStream> streams;

    QByteArray toJson() const;
    // None for anything but a whole, valid record (a hand-edited or cut-off file mends nothing).
    static std::optional<LoweredPlayback> fromJson(const QByteArray& json);
};

namespace PlaybackVolume {

// How far others' playback goes down while a take records: to a fifth of its loudness (-14 dB).
inline constexpr double loweredGain = 0.2;

// Every channel of `original` scaled by `gain` (a linear factor).
pa_cvolume lowered(const pa_cvolume& original, double gain = loweredGain);
// Whether a stream still has the volume it was lowered to: the same channels, each within a hair of it
// (a sound server that keeps volumes as floats may give back a step off). Otherwise someone changed it
// meanwhile, and it is theirs now.
bool stillLowered(const pa_cvolume& current, const pa_cvolume& lowered);

} // namespace PlaybackVolume

} // namespace quorvel::audio
