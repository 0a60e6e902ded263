// Converts one stream of audio (one take, one file) to 16 kHz mono floats with libswresample. One
// converter per stream, flushed at its end: a resampler holds the last few input samples back until it
// sees what follows them, so a converter shared between streams would start each with the previous
// one's tail and end each without its own.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace quorvel::audio {

class AudioFormatConverter {
public:
    static constexpr int outputRate = 16000;

    // None (and `error` set) when libswresample refuses the input format. A layout of unknown order
    // is read as the default layout for its channel count.
    static std::unique_ptr<AudioFormatConverter> create(const AVChannelLayout& layout, int sampleRate,
                                                        AVSampleFormat format, QString* error = nullptr);
    ~AudioFormatConverter();
    AudioFormatConverter(const AudioFormatConverter&) = delete;
    AudioFormatConverter& operator=(const AudioFormatConverter&) = delete;

    // Converts `frames` input frames (one pointer per plane; one for packed formats). The result stays
    // valid until the next call; the converter reuses its buffer, so a steady stream allocates nothing.
    // False on a conversion error.
    bool convert(const std::uint8_t* const* planes, int frames, std::span<const float>& result);
    // The samples held back for what might follow; the converter is spent afterwards.
    bool flush(std::span<const float>& result);

    int inputRate() const { return inputRate_; }
    int inputChannels() const { return inputChannels_; }
    AVSampleFormat inputFormat() const { return inputFormat_; }

private:
    AudioFormatConverter(SwrContext* swr, int rate, int channels, AVSampleFormat format)
        : swr_(swr), inputRate_(rate), inputChannels_(channels), inputFormat_(format) {}
    bool run(const std::uint8_t* const* planes, int frames, std::span<const float>& result);

    SwrContext* swr_;
    int inputRate_;
    int inputChannels_;
    AVSampleFormat inputFormat_;
    std::vector<float> out_;
};

} // namespace quorvel::audio
