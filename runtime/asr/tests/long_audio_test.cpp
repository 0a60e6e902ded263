// Windows over long audio and the joining of their tokens, and a ten-minute recording end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "AsrTestSupport.h"
#include "LongAudio.h"
#include "quorvel/asr/Recogniser.h"

namespace quorvel::asr {
namespace {

std::string dump(const std::vector<AudioWindow>& windows) {
    std::string s;
    for (const auto& w : windows)
        s += "[" + std::to_string(w.begin) + "," + std::to_string(w.end) + ")";
    return s;
}

TEST(LongAudio, PlanWindows) {
    struct Case {
        std::size_t samples, window, overlap;
        std::string expected;
    };
    const Case cases[] = {
        {0, 100, 20, "[0,0)"},
        {100, 100, 20, "[0,100)"},
        {101, 100, 20, "[0,100)[1,101)"},
        {250, 100, 20, "[0,100)[80,180)[150,250)"},
        {260, 100, 20, "[0,100)[80,180)[160,260)"},
        {1000, 100, 0,
         "[0,100)[100,200)[200,300)[300,400)[400,500)[500,600)[600,700)[700,800)[800,900)[900,1000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(planWindows(c.samples, c.window, c.overlap)), c.expected);
}

std::string dump(const std::vector<WindowToken>& tokens) {
    std::string s;
    for (const auto& t : tokens)
        s += (t.wordStart ? " " : "+") + std::to_string(t.id) + "@" + std::to_string(t.start);
    return s;
}

TEST(LongAudio, JoinsAtWordStartsNearTheMiddleOfEachOverlap) {
    // Two windows [0,100) and [60,160): the cut is at 80.
    const std::vector<AudioWindow> windows = {{0, 100}, {60, 160}};
    auto w = [](int id, std::size_t start, bool word) { return WindowToken{id, start, 1, word}; };
    struct Case {
        std::vector<WindowToken> first, second;
        std::string expected;
    };
    const Case cases[] = {
        // A word that starts before the cut is finished from the first window.
        {{w(1, 10, true), w(2, 70, true), w(3, 85, false), w(4, 90, true)},
         {w(2, 70, true), w(3, 85, false), w(4, 90, true), w(5, 120, true)},
         " 1@10 2@70+3@85 4@90 5@120"},
        // Both windows agree on nothing near the cut: each keeps its side.
        {{w(1, 10, true), w(6, 82, true)}, {w(7, 78, true), w(8, 95, true)}, " 1@10 8@95"},
        // No word start after the cut in the second window: its tokens are all dropped.
        {{w(1, 10, true)}, {w(9, 70, true), w(3, 100, false)}, " 1@10"},
        // A word of the first window runs past the second's first word start: that word is skipped.
        {{w(1, 79, true), w(3, 88, false), w(3, 96, false)},
         {w(2, 90, true), w(4, 97, true)},
         " 1@79+3@88+3@96 4@97"},
        {{}, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(joinWindows(windows, {c.first, c.second})), c.expected);
}

TEST(LongAudio, TenMinutesTranscribeInBoundedWindows) {
    auto model = loadModel(test::fixture("mixed"), defaultLoadParams());
    ASSERT_TRUE(model.ok()) << model.error();
    Recogniser recogniser(*model);
    std::vector<float> audio(std::size_t(600 * 16000));
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin(float(i) * 0.05f * (1.0f + 0.5f * std::sin(float(i) * 1e-4f)));
    DecoderState state = recogniser.makeDecoderState();
    auto result = recogniser.transcribe(audio, state);
    ASSERT_TRUE(result.ok()) << result.error();
    double last = -1.0;
    for (const auto& t : result->tokens) {
        EXPECT_GE(t.start, last);
        EXPECT_LT(t.start, 600.0);
        last = t.start;
    }
}

} // namespace
} // namespace quorvel::asr
