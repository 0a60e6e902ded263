// A model wide enough for the packed single-token layout: decoding token by token (packed kernels
// on int8 activations) gives the logits of the whole-prompt pass (weights dequantised from the same
// packed copy, float products) to within the activations' rounding. The fixture tests (model_test,
// generate_test) check both against the numpy reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Fixtures.h"
#include "quorvel/lm/Model.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;

// On one thread and on several, whose items finish the staged inputs in other orders and pieces,
// the same logits; and the same where some steps cannot share one staged input (the mixed model).
TEST(PackedWeights, DecodeAgreesWithThePromptPass) {
    for (const char* name : {"qwen3-q4-wide", "qwen3-q4-wide-mixed", "qwen2-q8-wide"}) {
        const Reference ref = readReference(name);
        std::vector<std::vector<float>> firstRun; // per position, from the first thread count
        for (const int threads : {1, 2, 5}) {
            auto model = Model::load(fixture(name), {.threads = threads});
            ASSERT_TRUE(model.ok()) << model.error();
            const int vocab = (*model)->config().vocabSize;
            KVCache whole(**model), stepwise(**model);
            std::vector<float> all, one;
            ASSERT_TRUE((*model)->forward(ref.prompt, whole, all, true).ok());
            for (std::size_t t = 0; t < ref.prompt.size(); ++t) {
                ASSERT_TRUE((*model)->forward(std::span<const int>(&ref.prompt[t], 1), stepwise, one).ok());
                float spread = 0, worst = 0;
                for (int v = 0; v < vocab; ++v) {
                    const float expected = all[t * std::size_t(vocab) + std::size_t(v)];
                    spread = std::max(spread, std::fabs(expected));
                    worst = std::max(worst, std::fabs(one[std::size_t(v)] - expected));
                }
                // Int8 rounding moves this model's logits by up to some 4 % of their range (the file's
                // own layout read by the older kernels does the same); a misplaced code or scale moves
                // them by far more.
                EXPECT_LT(worst, 0.06f * spread) << name << " threads " << threads << " position " << t;
                if (firstRun.size() <= t)
                    firstRun.push_back(one);
                else
                    EXPECT_EQ(one, firstRun[t]) << name << " threads " << threads << " position " << t;
            }
        }
    }
}
