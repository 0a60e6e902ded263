// The recogniser against the independent float64 reference (make_fixtures.py, torch operators) on
// tiny random-weight models: features, encoder output, joint logits and the decoded path.
#include <gtest/gtest.h>

#include <cmath>

#include "AsrTestSupport.h"
#include "Encoder.h"
#include "MelFrontEnd.h"
#include "ModelWeights.h"
#include "Transducer.h"
#include "VectorKernels.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {
namespace {

using test::expected;
using test::fixture;

// What each fixture shows: the first is an ordinary mix of blanks and tokens, "variant" changes
// every constant we read (FFT size, window, kernel, biases, input scaling, bf16 storage) and emits
// several tokens in one frame, "blank" never emits, "zero_duration" is held only by the symbol limit.
const char* const kFixtures[] = {"mixed", "variant", "blank", "zero_duration"};

float maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return INFINITY;
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

Model load(const std::string& name, bool int8, bool compactDecoder = false) {
    auto model = loadModel(fixture(name), {.int8Encoder = int8, .compactDecoder = compactDecoder});
    EXPECT_TRUE(model.ok()) << name << ": " << (model.ok() ? "" : model.error());
    return model.ok() ? *model : nullptr;
}

class Reference : public testing::TestWithParam<const char*> {};

TEST_P(Reference, StagesMatch) {
    const std::string name = GetParam();
    Model model = load(name, false);
    ASSERT_TRUE(model);
    runtime::ThreadPool pool(3);
    const auto audio = expected(name, "audio");
    ASSERT_FALSE(audio.empty());

    MelFrontEnd frontEnd(model->config.frontEnd);
    const Features features = frontEnd.compute(audio, &pool);
    runtime::Shape melShape;
    const auto mel = expected(name, "mel", &melShape);
    ASSERT_EQ(features.frames, melShape[0]);
    EXPECT_LT(maxAbsDiff(features.values, mel), 1e-4f);

    // The encoder is fed the reference features so each stage is judged on its own.
    Features reference = features;
    reference.values = mel;
    const EncoderOutput encoded = encode(*model, reference, &pool);
    runtime::Shape encShape;
    const auto enc = expected(name, "encoder", &encShape);
    ASSERT_EQ(encoded.frames, encShape[0]);
    EXPECT_LT(maxAbsDiff(encoded.values, enc), 1e-4f);

    EncoderOutput refEncoded = encoded;
    refEncoded.values = enc;
    Transducer transducer(*model);
    EXPECT_LT(maxAbsDiff(transducer.startLogits(refEncoded), expected(name, "joint_start")), 1e-4f);

    PredictionState state = transducer.initialState();
    std::vector<std::vector<float>> trace;
    const auto tokens = transducer.decode(refEncoded, state, &trace);
    std::vector<float> steps;
    for (const auto& row : trace)
        steps.insert(steps.end(), row.begin(), row.end());
    EXPECT_LT(maxAbsDiff(steps, expected(name, "joint_steps")), 1e-4f);

    const auto want = test::readJson(test::expectedPath(name, ".json"));
    ASSERT_EQ(tokens.size(), want["tokens"].size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].id, want["tokens"][i]["token"]) << "token " << i;
        EXPECT_EQ(tokens[i].frame, want["tokens"][i]["frame"]) << "token " << i;
        EXPECT_EQ(tokens[i].duration, want["tokens"][i]["duration"]) << "token " << i;
    }
}

TEST_P(Reference, TranscriptMatches) {
    const std::string name = GetParam();
    Model model = load(name, false);
    ASSERT_TRUE(model);
    Recogniser recogniser(model, {.threads = 2});
    DecoderState state = recogniser.makeDecoderState();
    EXPECT_EQ(state.layers(), 2);
    const auto audio = expected(name, "audio");
    auto result = recogniser.transcribe(audio, state);
    ASSERT_TRUE(result.ok()) << result.error();
    const auto want = test::readJson(test::expectedPath(name, ".json"));
    EXPECT_EQ(result->text, want["text"].get<std::string>());
    ASSERT_EQ(result->tokens.size(), want["tokens"].size());
    for (std::size_t i = 0; i < result->tokens.size(); ++i)
        EXPECT_NEAR(result->tokens[i].start,
                    want["tokens"][i]["frame"].get<int>() * 0.08 * (name == "variant" ? 0.8 : 1.0), 1e-9);
}

// The int8 encoder stays close to the float one: its error is a small part of the signal.
TEST_P(Reference, Int8EncoderStaysClose) {
    const std::string name = GetParam();
    Model model = load(name, true);
    ASSERT_TRUE(model);
    runtime::Shape melShape;
    Features features{
        .frames = 0, .bands = model->config.frontEnd.features, .values = expected(name, "mel", &melShape)};
    features.frames = int(melShape[0]);
    const EncoderOutput encoded = encode(*model, features, nullptr);
    const auto enc = expected(name, "encoder");
    ASSERT_EQ(encoded.values.size(), enc.size());
    double err = 0.0, signal = 0.0;
    for (std::size_t i = 0; i < enc.size(); ++i) {
        err += (encoded.values[i] - enc[i]) * (encoded.values[i] - enc[i]);
        signal += enc[i] * enc[i];
    }
    EXPECT_LT(std::sqrt(err / signal), 0.05) << name;
}

// However the encoder's work is shared out (the threads decide the jobs of every product and of
// attention), each output is computed the same way: the bits do not depend on the threads. (Not at
// the scalar level, where BLAS computes attention's products and rounds by their shapes.)
TEST_P(Reference, EncoderBitsDoNotDependOnTheThreads) {
    if (!vectorKernelsUseAvx2()) GTEST_SKIP() << "attention's products are BLAS's at this level";
    const std::string name = GetParam();
    runtime::Shape melShape;
    for (const bool int8 : {false, true}) {
        Model model = load(name, int8);
        ASSERT_TRUE(model);
        Features features{.frames = 0,
                          .bands = model->config.frontEnd.features,
                          .values = expected(name, "mel", &melShape)};
        features.frames = int(melShape[0]);
        const EncoderOutput alone = encode(*model, features, nullptr);
        for (const int threads : {2, 3, 5}) {
            runtime::ThreadPool pool(threads);
            EXPECT_EQ(encode(*model, features, &pool).values, alone.values)
                << name << (int8 ? ", int8" : ", float") << ", " << threads << " threads";
        }
    }
}

// The compact decoder (the default) decodes exactly what the float one does, from the reference
// encoder output, with joint logits close to the float ones.
TEST_P(Reference, CompactDecoderDecodesAsFloat) {
    const std::string name = GetParam();
    Model exact = load(name, false), compact = load(name, false, true);
    ASSERT_TRUE(exact && compact);
    EncoderOutput encoded;
    runtime::Shape shape;
    encoded.values = expected(name, "encoder", &shape);
    encoded.frames = int(shape[0]);
    encoded.dim = int(shape[1]);
    runtime::ThreadPool pool(3);
    std::vector<std::vector<float>> exactTrace, compactTrace;
    PredictionState exactState = Transducer(*exact).initialState(), compactState = exactState;
    PredictionState tracedState = exactState;
    const auto want = Transducer(*exact).decode(encoded, exactState, &exactTrace);
    // Without a trace the joint's int8 screen decides; with one, every logit is computed.
    const auto got = Transducer(*compact, &pool).decode(encoded, compactState);
    const auto traced = Transducer(*compact, &pool).decode(encoded, tracedState, &compactTrace);
    for (const auto* path : {&got, &traced}) {
        ASSERT_EQ(path->size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_TRUE((*path)[i].id == want[i].id && (*path)[i].frame == want[i].frame &&
                        (*path)[i].duration == want[i].duration)
                << "token " << i << (path == &got ? " (screened)" : " (traced)");
    }
    ASSERT_EQ(compactTrace.size(), exactTrace.size());
    float worst = 0.0f, scale = 0.0f;
    for (std::size_t i = 0; i < compactTrace.size(); ++i) {
        worst = std::max(worst, maxAbsDiff(compactTrace[i], exactTrace[i]));
        for (const float v : exactTrace[i])
            scale = std::max(scale, std::fabs(v));
    }
    EXPECT_LT(worst, 5e-3f * scale);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Reference, testing::ValuesIn(kFixtures));

} // namespace
} // namespace quorvel::asr
