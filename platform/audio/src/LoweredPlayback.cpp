/*
 * Turns the record of lowered streams into JSON and back, and does the volume arithmetic behind
 * it. fromJson() checks ranges and shapes before it narrows any number, and returns none for a
 * record it can't use. In PlaybackVolume, lowered() scales a volume and stillLowered() tells
 * whether a present volume still matches such a result.
 */
#include "LoweredPlayback.h"

#include "quorvel/core/base/JsonFields.h"

#include <cstdlib>

using nlohmann::json;

namespace quorvel::audio {
namespace {

// Volumes are written as PulseAudio's own integers, one per channel, so reading them back loses
// nothing to rounding.
json volumeJson(const pa_cvolume& v) {
    json channels = json::array();
    for (std::uint8_t c = 0; c < v.channels; ++c)
        channels.push_back(v.values[c]);
    return channels;
}

std::optional<pa_cvolume> volumeFrom(const json& value) {
    if (!value.is_array() || value.empty() || value.size() > PA_CHANNELS_MAX) return std::nullopt;
    pa_cvolume v;
    pa_cvolume_init(&v);
    v.channels = std::uint8_t(value.size());
    for (std::size_t c = 0; c < value.size(); ++c) {
        // Negative numbers and fractions are refused. The range is checked at 64 bits, before the
        // cast: 4294967296 would otherwise wrap to 0, which is silence.
        if (!value[c].is_number_unsigned() || value[c].get<std::uint64_t>() > PA_VOLUME_MAX)
            return std::nullopt;
        v.values[c] = pa_volume_t(value[c].get<std::uint64_t>());
    }
    return v;
}

} // namespace

QByteArray LoweredPlayback::toJson() const {
    json streamsJson = json::array();
    for (const LoweredStream& s : streams)
        streamsJson.push_back(
            {{"index", s.index}, {"original", volumeJson(s.original)}, {"lowered", volumeJson(s.lowered)}});
    const json record = {{"pid", processId}, {"server", server}, {"streams", streamsJson}};
    return QByteArray::fromStdString(record.dump());
}

std::optional<LoweredPlayback> LoweredPlayback::fromJson(const QByteArray& text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next check.
    const json record = json::parse(text.toStdString(), nullptr, false);
    if (!record.is_object()) return std::nullopt;
    JsonFields::ObjectReader fields(record);
    LoweredPlayback playback;
    playback.processId = fields.integer("pid", 1, std::numeric_limits<qint32>::max());
    playback.server = std::uint32_t(fields.integer("server", 0, std::numeric_limits<std::uint32_t>::max()));
    if (!fields.ok() || !record.contains("streams")) return std::nullopt;
    auto streams = JsonFields::decodeArray<LoweredStream>(
        record["streams"], [](const json& s) -> std::optional<LoweredStream> {
            if (!s.is_object()) return std::nullopt;
            JsonFields::ObjectReader stream(s);
            // PA_INVALID_INDEX is the API's mark for no stream, so the range stops one below it.
            const qint64 index = stream.integer("index", 0, PA_INVALID_INDEX - 1);
            // A missing key becomes a JSON null, which volumeFrom() refuses because it is not an
            // array.
            const auto original = volumeFrom(s.value("original", json()));
            const auto lowered = volumeFrom(s.value("lowered", json()));
            if (!stream.ok() || !original || !lowered || original->channels != lowered->channels)
                return std::nullopt;
            return LoweredStream{std::uint32_t(index), *original, *lowered};
        });
    if (!streams) return std::nullopt;
    playback.streams = std::move(*streams);
    return playback;
}

namespace PlaybackVolume {

pa_cvolume lowered(const pa_cvolume& original, double gain) {
    pa_cvolume v = original;
    // The gain is linear amplitude, while PulseAudio's volume scale is cubic: a gain of 0.125
    // becomes a factor of one half, taking 65536 to 32768. Each channel is scaled by the same
    // factor, which keeps the balance.
    const pa_volume_t factor = pa_sw_volume_from_linear(gain);
    for (std::uint8_t c = 0; c < v.channels; ++c)
        v.values[c] = pa_sw_volume_multiply(original.values[c], factor);
    return v;
}

bool stillLowered(const pa_cvolume& current, const pa_cvolume& lowered) {
    // A hundredth of the full-volume step: far below what a person sets on a slider.
    constexpr pa_volume_t hair = PA_VOLUME_NORM / 100;
    if (current.channels != lowered.channels) return false;
    // The difference is taken in signed 64 bits because unsigned values would wrap when the
    // current one is lower. The hair is 655, so against 32768 a value of 33423 still counts and
    // 33424 does not. One channel outside it is enough to say no.
    for (std::uint8_t c = 0; c < current.channels; ++c)
        if (std::abs(qint64(current.values[c]) - qint64(lowered.values[c])) > qint64(hair)) return false;
    return true;
}

} // namespace PlaybackVolume

} // namespace quorvel::audio
