/*
 * Checks that audio of several rates and channel counts comes out of the converter as 16 kHz mono
 * floats with its length and level kept. The conversion tests make a converter with packedFloat()
 * and hand it to run(), which gathers the output of each convert() call and, when asked, of the
 * closing flush(). A converter holds samples back between calls, so a take is complete only once
 * flush() has followed its last buffer, and the next take needs a new converter. The last test
 * covers input that create() turns down.
 */
#include "AudioFormatConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace quorvel;
using namespace quorvel::audio;

namespace {

// Interleaved float frames of a sine at `hz` on every channel.
std::vector<float> sine(int rate, int channels, double seconds, double hz = 440.0, float amplitude = 0.5f) {
    const auto frames = std::size_t(std::llround(seconds * rate));
    std::vector<float> out(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            out[i * std::size_t(channels) + std::size_t(c)] = v;
    }
    return out;
}

std::unique_ptr<AudioFormatConverter> packedFloat(int rate, int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return AudioFormatConverter::create(layout, rate, AV_SAMPLE_FMT_FLT);
}

// Feeds interleaved frames in buffers of `chunk` frames, as a capture does; flushes when asked.
std::vector<float> run(AudioFormatConverter& c, const std::vector<float>& interleaved, int channels,
                       bool flush, std::size_t chunk = 1024) {
    std::vector<float> out;
    const std::size_t frames = interleaved.size() / std::size_t(channels);
    for (std::size_t at = 0; at < frames; at += chunk) {
        // The last buffer is shorter when the length is no multiple of `chunk`: 48,000 frames make
        // 46 buffers of 1,024 and one of 896.
        const auto n = std::min(chunk, frames - at);
        // Packed samples share a single plane, so one pointer is the whole plane array. The offset
        // counts floats, while `n` counts frames.
        const auto* plane =
            reinterpret_cast<const std::uint8_t*>(interleaved.data() + at * std::size_t(channels));
        std::span<const float> mono;
        EXPECT_TRUE(c.convert(&plane, int(n), mono));
        out.insert(out.end(), mono.begin(), mono.end());
    }
    if (flush) {
        std::span<const float> tail;
        EXPECT_TRUE(c.flush(tail));
        out.insert(out.end(), tail.begin(), tail.end());
    }
    return out;
}

double rms(std::span<const float> s) {
    double sum = 0.0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}

TEST(AudioFormatConverterTest, ATakeConvertedAndFlushedKeepsItsWholeLength) {
    struct Case {
        int rate, channels;
    };
    // The rates cover a whole-number ratio (48,000 to 16,000), a fractional one (44,100), no
    // change at all and a rise from 8,000.
    for (const Case k :
         {Case{48000, 2}, Case{44100, 2}, Case{44100, 1}, Case{16000, 1}, Case{8000, 1}, Case{96000, 6}}) {
        auto converter = packedFloat(k.rate, k.channels);
        ASSERT_TRUE(converter) << k.rate << " Hz, " << k.channels << " channels";
        const std::vector<float> out = run(*converter, sine(k.rate, k.channels, 1.0), k.channels, true);
        // One second is 16,000 samples at the output rate, give or take one for rounding. The
        // level is taken from samples 800 to 14,799, away from the resampler's edges; those 0.875
        // s hold 385 whole cycles of 440 Hz, so no partial cycle skews the RMS.
        EXPECT_NEAR(double(out.size()), 16000.0, 1.0) << k.rate << " Hz, " << k.channels << " channels";
        // Every channel carries the same tone: mixed down it keeps its level (0.5 peak, 0.354 RMS).
        EXPECT_NEAR(rms(std::span(out).subspan(800, 14000)), 0.5 / std::sqrt(2.0), 0.01)
            << k.rate << " Hz, " << k.channels << " channels";
    }
}

TEST(AudioFormatConverterTest, WithoutTheFlushATakeWouldLoseItsTail) {
    auto unflushed = packedFloat(48000, 2);
    const std::vector<float> cut = run(*unflushed, sine(48000, 2, 1.0), 2, false);
    EXPECT_LT(cut.size(), 16000u) << "a resampler holds the last samples back until it is flushed";
}

TEST(AudioFormatConverterTest, EachTakesConverterStartsClean) {
    // A loud take followed by a silent one: with a converter of its own the silent take is silent from
    // its first sample; the shared, never flushed converter of old carried the loud take's tail into it.
    const std::vector<float> loud = sine(44100, 2, 0.5, 440.0, 0.9f);
    // Half a second of stereo: 22,050 frames, 44,100 floats.
    const std::vector<float> silent(std::size_t(44100) * 2 / 2, 0.0f);

    auto first = packedFloat(44100, 2);
    run(*first, loud, 2, true);
    auto second = packedFloat(44100, 2);
    const std::vector<float> clean = run(*second, silent, 2, true);
    EXPECT_EQ(rms(clean), 0.0);

    auto shared = packedFloat(44100, 2);
    // Without a flush the resampler still holds the end of the loud take when the silent one comes
    // in.
    run(*shared, loud, 2, false);
    const std::vector<float> leaked = run(*shared, silent, 2, false);
    EXPECT_GT(rms(std::span(leaked).first(16)), 0.0) << "the fault this guards against";
}

TEST(AudioFormatConverterTest, AFormatItCannotConvertIsRefusedWithAReason) {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    QString error;
    EXPECT_FALSE(AudioFormatConverter::create(stereo, 0, AV_SAMPLE_FMT_FLT, &error));
    EXPECT_FALSE(error.isEmpty());
    AVChannelLayout none{};
    // A zero-initialised layout has no channels.
    EXPECT_FALSE(AudioFormatConverter::create(none, 48000, AV_SAMPLE_FMT_FLT, &error));
}

} // namespace
