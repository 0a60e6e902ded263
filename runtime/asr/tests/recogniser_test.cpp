// The recogniser's entry points: odd inputs, decoder states, and sharing one model across threads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "AsrTestSupport.h"
#include "quorvel/asr/Recogniser.h"

namespace quorvel::asr {
namespace {

Model mixedModel(bool int8 = true) {
    auto model = loadModel(test::fixture("mixed"), {.int8Encoder = int8});
    EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error());
    return model.ok() ? *model : nullptr;
}

TEST(Recogniser, OddInputs) {
    Recogniser recogniser(mixedModel(), {.threads = 2});
    struct Case {
        const char* what;
        std::vector<float> audio;
        std::string error; // empty: succeeds with an empty transcript
    };
    const Case cases[] = {
        {"no samples", {}, ""},
        {"less than one hop", std::vector<float>(159, 0.2f), ""},
        {"a single frame", std::vector<float>(160, 0.2f), ""},
        {"silence", std::vector<float>(16000, 0.0f), ""},
        {"not a number", {0.1f, NAN, 0.2f}, "not a finite number"},
        {"infinite", std::vector<float>(3200, INFINITY), "not a finite number"},
    };
    for (const auto& c : cases) {
        DecoderState state = recogniser.makeDecoderState();
        const auto result = recogniser.transcribe(c.audio, state);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
        } else {
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_NE(result.error().find(c.error), std::string::npos) << c.what << ": " << result.error();
        }
    }
}

TEST(Recogniser, DecoderStateMustFitTheModel) {
    Recogniser recogniser(mixedModel());
    EXPECT_EQ(recogniser.decoderLayers(), 2);
    const std::vector<float> audio = test::expected("mixed", "audio");
    for (const int layers : {0, 1, 3}) {
        DecoderState state(layers);
        const auto result = recogniser.transcribe(audio, state);
        ASSERT_FALSE(result.ok()) << layers;
        EXPECT_NE(result.error().find("decoder state"), std::string::npos) << result.error();
    }
    DecoderState two(2);
    EXPECT_TRUE(recogniser.transcribe(audio, two).ok());
}

// One immutable model, several recognisers on their own threads: the same text everywhere.
TEST(Recogniser, ModelSharedAcrossThreads) {
    const Model model = mixedModel();
    const std::vector<float> audio = test::expected("mixed", "audio");
    Recogniser single(model, {.threads = 1});
    DecoderState state = single.makeDecoderState();
    const auto reference = single.transcribe(audio, state);
    ASSERT_TRUE(reference.ok());
    std::vector<std::string> texts(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i)
        threads.emplace_back([&, i] {
            Recogniser recogniser(model, {.threads = 2});
            for (int run = 0; run < 2; ++run) {
                DecoderState s = recogniser.makeDecoderState();
                auto result = recogniser.transcribe(audio, s);
                texts[i] = result.ok() ? result->text : "error: " + result.error();
            }
        });
    for (auto& t : threads)
        t.join();
    for (const auto& text : texts)
        EXPECT_EQ(text, reference->text);
}

// Audio longer than a window is split, and the joined tokens keep to the audio's timeline.
TEST(Recogniser, SmallWindowsKeepTimeOrder) {
    Recogniser recogniser(mixedModel(false), {.threads = 2, .windowSeconds = 1.0, .overlapSeconds = 0.4});
    std::vector<float> audio;
    const auto piece = test::expected("mixed", "audio");
    for (int i = 0; i < 4; ++i)
        audio.insert(audio.end(), piece.begin(), piece.end());
    DecoderState state = recogniser.makeDecoderState();
    const auto result = recogniser.transcribe(audio, state);
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_FALSE(result->tokens.empty());
    for (std::size_t i = 1; i < result->tokens.size(); ++i)
        EXPECT_GE(result->tokens[i].start, result->tokens[i - 1].start);
    EXPECT_LT(result->tokens.back().start, double(audio.size()) / 16000.0);
}

// Long audio reports each window as it is done, and stops where the caller says, mid-audio.
TEST(Recogniser, ProgressByWindowAndStopping) {
    Recogniser recogniser(mixedModel(false), {.threads = 2, .windowSeconds = 1.0, .overlapSeconds = 0.4});
    std::vector<float> audio;
    const auto piece = test::expected("mixed", "audio");
    for (int i = 0; i < 4; ++i)
        audio.insert(audio.end(), piece.begin(), piece.end());
    DecoderState plainState = recogniser.makeDecoderState();
    const auto plain = recogniser.transcribe(audio, plainState);
    ASSERT_TRUE(plain.ok()) << plain.error();

    std::vector<double> told;
    DecoderState state = recogniser.makeDecoderState();
    const auto reported = recogniser.transcribe(audio, state, [&](double fraction) {
        told.push_back(fraction);
        return true;
    });
    ASSERT_TRUE(reported.ok()) << reported.error();
    EXPECT_EQ(reported->text, plain->text) << "watching changes nothing";
    // 102,400 samples in windows of 16,000 every 9,600: ten windows.
    ASSERT_EQ(told.size(), 10u);
    for (std::size_t i = 0; i < told.size(); ++i)
        EXPECT_DOUBLE_EQ(told[i], double(i + 1) / 10.0);

    int calls = 0;
    DecoderState stopped = recogniser.makeDecoderState();
    const auto result = recogniser.transcribe(audio, stopped, [&](double) { return ++calls < 3; });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.errorCode(), kTranscriptionStopped);
    EXPECT_EQ(calls, 3) << "no window after the one that said stop";
}

} // namespace
} // namespace quorvel::asr
