// The log-mel front end: frame counts, edge inputs, the filter bank's shape, and real speech
// (Debian's pocketsphinx test recordings and espeak-ng) giving finite, normalised, speech-like features.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "AsrTestSupport.h"
#include "MelFrontEnd.h"

namespace quorvel::asr {
namespace {

namespace fs = std::filesystem;

const FrontEndConfig kConfig; // the 0.6B model's settings: 128 bands, 512-point FFT, 400/160

TEST(MelFrontEnd, OneFramePerWholeHop) {
    MelFrontEnd fe(kConfig);
    const std::pair<std::size_t, int> cases[] = {{0, 0},   {159, 0},     {160, 1},
                                                 {161, 1}, {16000, 100}, {16159, 100}};
    for (const auto& [samples, frames] : cases) {
        std::vector<float> audio(samples, 0.1f);
        const Features f = fe.compute(audio);
        EXPECT_EQ(f.frames, frames) << samples;
        EXPECT_EQ(f.values.size(), std::size_t(frames) * 128) << samples;
    }
}

TEST(MelFrontEnd, EdgeInputsStayFinite) {
    MelFrontEnd fe(kConfig);
    struct Case {
        const char* name;
        std::vector<float> audio;
    };
    const Case cases[] = {
        {"silence", std::vector<float>(16000, 0.0f)},
        {"one frame", std::vector<float>(200, 0.5f)}, // no spread to normalise by
        {"full scale", std::vector<float>(8000, 1.0f)},
        {"clipped square",
         [] {
             std::vector<float> a(8000);
             for (std::size_t i = 0; i < a.size(); ++i)
                 a[i] = (i / 40) % 2 ? 1.0f : -1.0f;
             return a;
         }()},
    };
    for (const auto& c : cases) {
        const Features f = fe.compute(c.audio);
        for (const float v : f.values)
            ASSERT_TRUE(std::isfinite(v)) << c.name;
    }
}

TEST(MelFrontEnd, SlaneyFilterBankShape) {
    const auto filters = slaneyMelFilters(16000, 512, 128, 0.0, 8000.0);
    ASSERT_EQ(filters.size(), 128u * 257u);
    int previousPeak = -1;
    for (int m = 0; m < 128; ++m) {
        const float* row = filters.data() + m * 257;
        int peak = 0;
        for (int k = 0; k < 257; ++k) {
            EXPECT_GE(row[k], 0.0f);
            if (row[k] > row[peak]) peak = k;
        }
        EXPECT_GT(row[peak], 0.0f) << "band " << m << " is empty";
        EXPECT_GE(peak, previousPeak) << "band " << m; // centres rise with the band
        previousPeak = peak;
    }
    // Area normalisation: narrow low bands are taller than wide high ones.
    EXPECT_GT(*std::max_element(filters.begin(), filters.begin() + 257),
              *std::max_element(filters.end() - 257, filters.end()));
}

// The real model's bank (128 bands over a 512-point FFT at 16 kHz), which the fixtures do not run:
// values from torchaudio's Slaney scale (in double precision) and Slaney area normalisation. An HTK scale, a
// missing normalisation or an off-by-one edge each moves these.
TEST(MelFrontEnd, SlaneyFilterBankOfTheRealModel) {
    const auto filters = slaneyMelFilters(16000, 512, 128, 0.0, 8000.0);
    struct Case {
        int band, bin;
        double value;
    };
    const Case cases[] = {
        {0, 0, 0.0},
        {0, 1, 0.028377543}, // the first band holds one bin
        {0, 2, 0.0},
        {1, 2, 0.0139885347},
        {40, 31, 0.0243728081}, // linear part, below 1 kHz
        {41, 31, 0.01832064},   // the band across 1 kHz
        {41, 32, 0.0102026378},
        {42, 29, 0.0},
        {42, 32, 0.0316114589},
        {64, 55, 0.0188182832}, // logarithmic part
        {100, 130, 0.00913691001},
        {127, 250, 0.00522318843},
        {127, 256, 0.0}, // the top band ends before 8 kHz
    };
    for (const auto& c : cases)
        EXPECT_NEAR(filters[std::size_t(c.band) * 257 + std::size_t(c.bin)], c.value, 1e-6 * c.value + 1e-12)
            << "band " << c.band << " bin " << c.bin;
}

// The symmetric Hann has zeros at both ends; the periodic one (length 4: 0, ½, 1, ½) would not.
TEST(MelFrontEnd, HannWindowIsSymmetric) {
    const std::pair<int, std::vector<double>> cases[] = {
        {1, {1.0}},
        {4, {0.0, 0.75, 0.75, 0.0}},
        {5, {0.0, 0.5, 1.0, 0.5, 0.0}},
    };
    for (const auto& [length, want] : cases) {
        const auto w = symmetricHann(length);
        ASSERT_EQ(w.size(), want.size());
        for (std::size_t i = 0; i < w.size(); ++i)
            EXPECT_NEAR(w[i], want[i], 1e-12) << length << " at " << i;
    }
}

// Normalised features of real speech: finite, zero mean and unit spread per band, and louder
// frames (speech) clearly above quiet ones (pauses).
void expectSpeechLike(const std::vector<float>& audio, const std::string& name) {
    MelFrontEnd fe(kConfig);
    const Features f = fe.compute(audio);
    ASSERT_GT(f.frames, 50) << name;
    for (const float v : f.values)
        ASSERT_TRUE(std::isfinite(v)) << name;
    for (int m = 0; m < f.bands; m += 17) {
        double mean = 0, var = 0;
        for (int t = 0; t < f.frames; ++t)
            mean += f.values[std::size_t(t * f.bands + m)];
        mean /= f.frames;
        for (int t = 0; t < f.frames; ++t)
            var += std::pow(f.values[std::size_t(t * f.bands + m)] - mean, 2);
        EXPECT_NEAR(mean, 0.0, 1e-3) << name << " band " << m;
        EXPECT_NEAR(std::sqrt(var / (f.frames - 1)), 1.0, 1e-3) << name << " band " << m;
    }
    std::vector<double> loudness(std::size_t(f.frames), 0.0);
    for (int t = 0; t < f.frames; ++t)
        for (int m = 0; m < f.bands; ++m)
            loudness[std::size_t(t)] += f.values[std::size_t(t * f.bands + m)] / f.bands;
    std::sort(loudness.begin(), loudness.end());
    EXPECT_GT(loudness[loudness.size() * 9 / 10] - loudness[loudness.size() / 10], 1.0) << name;
}

TEST(MelFrontEnd, PocketsphinxRecordings) {
    const fs::path dir = "/usr/share/pocketsphinx/test/data";
    if (!fs::exists(dir)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".wav" || checked >= 6) continue;
        int rate = 0;
        const auto audio = test::readWav16(entry.path(), &rate);
        if (audio.empty() || rate != 16000) continue;
        expectSpeechLike(audio, entry.path().filename().string());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// espeak-ng speaks at 22.05 kHz; a linear resampler to 16 kHz is enough for this check.
TEST(MelFrontEnd, EspeakSpeech) {
    const fs::path wav = fs::temp_directory_path() / ("qv_asr_espeak_" + std::to_string(::getpid()) + ".wav");
    const std::string command = "espeak-ng -w '" + wav.string() +
                                "' 'Please transcribe this short sentence, then stop.' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not installed";
    int rate = 0;
    const auto spoken = test::readWav16(wav, &rate);
    fs::remove(wav);
    ASSERT_FALSE(spoken.empty());
    ASSERT_GT(rate, 0);
    std::vector<float> audio(spoken.size() * 16000 / std::size_t(rate));
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double at = double(i) * rate / 16000.0;
        const auto j = std::min(std::size_t(at), spoken.size() - 2);
        const double frac = at - double(j);
        audio[i] = float(spoken[j] * (1 - frac) + spoken[j + 1] * frac);
    }
    expectSpeechLike(audio, "espeak-ng");
}

} // namespace
} // namespace quorvel::asr
