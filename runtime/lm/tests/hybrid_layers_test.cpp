// Qwen3.5's hybrid model layer by layer against an independent float64 reference (HybridReference.h):
// the model cut after each of its layers (its first k layers, then the output norm and head) gives at
// every position the logits the reference gives there, so that a fault shows in the layer that makes
// it. Random prompts of 1 to 300 tokens, fed in one pass or in pieces (single tokens among them), then
// decoded past, on tiny models of several shapes (see tier_fixtures.shape_fixtures): fewer key heads
// than value heads, convolutions of two to four taps, part or all of each head rotated, an untied head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HybridReference.h"
#include "quorvel/lm/Model.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;

namespace {

using Logits = std::vector<std::vector<double>>; // per position, vocabSize each

// The model of `folder` cut after `layers` layers: its tensors in memory, those of later layers (and
// the vision encoder's) left out.
std::shared_ptr<const Model> firstLayers(const std::string& folder, int layers, LoadOptions options) {
    auto config = ModelConfig::load(folder);
    auto store = quorvel::runtime::TensorStore::openFolder(folder);
    if (!config || !store) return nullptr;
    auto whole = std::make_shared<quorvel::runtime::TensorStore>(std::move(*store));
    std::vector<quorvel::runtime::TensorView> views;
    for (const auto& [name, view] : whole->tensors()) {
        const auto at = name.find(".layers.");
        if (name.starts_with("vision_tower.") ||
            (at != std::string::npos && std::stoi(name.substr(at + 8)) >= layers))
            continue;
        views.push_back(view);
    }
    auto cut = quorvel::runtime::TensorStore::fromViews(std::move(views), whole);
    if (!cut) return nullptr;
    config->layers = layers;
    if (!config->layerTypes.empty()) config->layerTypes.resize(std::size_t(layers));
    auto model = Model::fromTensors(*config, std::move(*cut), options);
    return model ? *model : nullptr;
}

std::vector<int> randomTokens(int count, int vocab, std::mt19937& rng) {
    std::uniform_int_distribution<int> token(0, vocab - 1);
    std::vector<int> tokens(static_cast<std::size_t>(count));
    for (int& t : tokens)
        t = token(rng);
    return tokens;
}

// The reference's logits after every layer (outer index) at each of `tokens`, continuing `state`.
std::vector<Logits> referenceLogits(const HybridReference& reference, const std::vector<int>& tokens,
                                    HybridReference::State& state,
                                    const HybridReference::Rounding& rounding) {
    std::vector<Logits> byLayer(std::size_t(reference.layers()));
    for (const int token : tokens) {
        auto rows = reference.step(token, state, rounding);
        for (std::size_t l = 0; l < rows.size(); ++l)
            byLayer[l].push_back(std::move(rows[l]));
    }
    return byLayer;
}

// Splits n tokens into up to `pieces` runs at random places, each of at least `least` tokens (one token
// runs as decoding does).
std::vector<int> pieceSizes(int n, int pieces, int least, std::mt19937& rng) {
    std::vector<int> cuts = {0, n};
    for (int i = 1; i < pieces && n >= 2 * least; ++i)
        cuts.push_back(std::uniform_int_distribution<int>(least, n - least)(rng));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t i = 1; i + 1 < cuts.size();)
        if (cuts[i] - cuts[i - 1] < least || cuts[i + 1] - cuts[i] < least)
            cuts.erase(cuts.begin() + std::ptrdiff_t(i));
        else
            ++i;
    std::vector<int> sizes;
    for (std::size_t i = 1; i < cuts.size(); ++i)
        sizes.push_back(cuts[i] - cuts[i - 1]);
    return sizes;
}

// The largest difference of `actual` (floats, a row of vocabulary each) from `expected`'s rows from
// `first` on, and where it is.
struct Deviation {
    double worst = 0;
    int position = -1;
};
Deviation deviation(const std::vector<float>& actual, const Logits& expected, int first) {
    Deviation d;
    for (std::size_t t = 0; t < actual.size() / expected[0].size(); ++t) {
        const auto& row = expected[std::size_t(first) + t];
        for (std::size_t v = 0; v < row.size(); ++v) {
            const double difference = std::fabs(actual[t * row.size() + v] - row[v]);
            if (difference > d.worst) d = {difference, first + int(t)};
        }
    }
    return d;
}

// The standard deviation of every logit of `rows`: what the tolerances scale with.
double spreadOf(const Logits& rows) {
    double sum = 0, squares = 0, n = 0;
    for (const auto& row : rows)
        for (const double v : row) {
            sum += v;
            squares += v * v;
            ++n;
        }
    return std::sqrt(squares / n - (sum / n) * (sum / n));
}

struct Hybrid {
    const char* name;
    std::vector<int> promptLengths;
    // 4-bit weights: a single token decodes on int8 input, which is not within float rounding.
    bool quantised = false;
};

// The float and three-plane paths stay within float rounding of the reference (the cache's half
// precision it shares): 2e-4 of the logits' standard deviation at most here. A key head given to the
// wrong value heads, the taps reversed, the rotation one dimension off, the decay applied after the
// recall or a gate through silu moves them by a tenth of it or more; the gated norm's ε taken as 1e-6
// or the rotation's base 1 % off by more than this.
constexpr double kTolerance = 1e-3;

} // namespace

TEST(HybridLayers, PromptPassesGiveTheReferenceLogitsAfterEveryLayer) {
    const std::vector<int> everyLength = {1, 2, 3, 4, 7, 16, 33, 64, 129, 300};
    const std::vector<Hybrid> models = {{"qwen35-f32", everyLength},
                                        {"qwen35-f32-grouped3", everyLength},
                                        {"qwen35-bf16-two-taps", everyLength},
                                        {"qwen35-q4-edges", {2, 3, 4, 7, 16, 33, 64, 129, 300}, true},
                                        {"qwen35-q4-packed", {2, 5, 40, 129}, true}};
    std::mt19937 rng(46);
    for (const Hybrid& hybrid : models) {
        const HybridReference reference(fixture(hybrid.name));
        std::vector<std::vector<int>> prompts;
        std::vector<std::vector<Logits>> expected;
        for (const int length : hybrid.promptLengths) {
            prompts.push_back(randomTokens(length, reference.vocabSize(), rng));
            auto state = reference.start();
            expected.push_back(referenceLogits(reference, prompts.back(), state, {}));
        }
        for (int layers = 1; layers <= reference.layers(); ++layers) {
            const auto model = firstLayers(fixture(hybrid.name), layers, {.threads = 2});
            ASSERT_TRUE(model) << hybrid.name;
            for (std::size_t p = 0; p < prompts.size(); ++p) {
                const Logits& want = expected[p][std::size_t(layers - 1)];
                const double tolerance = kTolerance * spreadOf(want);
                KVCache cache(*model);
                int at = 0;
                for (const int size :
                     pieceSizes(int(prompts[p].size()), int(p % 3) + 1, hybrid.quantised ? 2 : 1, rng)) {
                    std::vector<float> logits;
                    const std::span<const int> piece(prompts[p].data() + at, std::size_t(size));
                    ASSERT_TRUE(model->forward(piece, cache, logits, true).ok());
                    const Deviation d = deviation(logits, want, at);
                    EXPECT_LT(d.worst, tolerance)
                        << hybrid.name << ": after layer " << layers << ", prompt of " << prompts[p].size()
                        << " tokens, position " << d.position;
                    at += size;
                }
            }
        }
    }
}

// Past the prompt: tokens decoded one at a time, then a draft of four checked at once of which two are
// kept (the cache taken back over the other two, the DeltaNet states replayed to the second), then one
// at a time again, each with the reference's logits after every layer for the tokens kept. Float
// weights: decoding computes in floats as well.
TEST(HybridLayers, DecodingGivesTheReferenceLogitsAfterEveryLayer) {
    std::mt19937 rng(4646);
    constexpr int kAlone = 5, kDraft = 4, kKept = 2, kAfter = 3;
    for (const char* name : {"qwen35-f32", "qwen35-f32-grouped3", "qwen35-bf16-two-taps"}) {
        const HybridReference reference(fixture(name));
        for (const int promptLength : {1, 37, 300}) {
            const std::vector<int> prompt = randomTokens(promptLength, reference.vocabSize(), rng);
            const std::vector<int> tokens =
                randomTokens(kAlone + kDraft + kAfter, reference.vocabSize(), rng);
            // The tokens the cache keeps: the draft's last two are dropped.
            std::vector<int> kept(tokens.begin(), tokens.begin() + kAlone + kKept);
            kept.insert(kept.end(), tokens.end() - kAfter, tokens.end());
            auto state = reference.start();
            referenceLogits(reference, prompt, state, {});
            const std::vector<Logits> expected = referenceLogits(reference, kept, state, {});
            for (int layers = 1; layers <= reference.layers(); ++layers) {
                const auto model = firstLayers(fixture(name), layers, {.threads = 2});
                ASSERT_TRUE(model) << name;
                const Logits& want = expected[std::size_t(layers - 1)];
                const double tolerance = kTolerance * spreadOf(want);
                const auto expectReference = [&](const std::vector<float>& logits, int at) {
                    const Deviation d = deviation(logits, want, at);
                    EXPECT_LT(d.worst, tolerance)
                        << name << ": after layer " << layers << ", " << promptLength
                        << " tokens of prompt, decoded token " << d.position;
                };
                KVCache cache(*model);
                std::vector<float> logits;
                ASSERT_TRUE(model->forward(prompt, cache, logits).ok());
                for (int t = 0; t < kAlone; ++t) {
                    ASSERT_TRUE(
                        model->decode(std::span<const int>(&tokens[std::size_t(t)], 1), cache, logits).ok());
                    expectReference(logits, t);
                }
                cache.checkpoint();
                ASSERT_TRUE(
                    model->decode(std::span<const int>(tokens).subspan(kAlone, kDraft), cache, logits).ok());
                logits.resize(std::size_t(kKept) * std::size_t(reference.vocabSize()));
                expectReference(logits, kAlone);
                ASSERT_TRUE(model->rewind(cache, promptLength + kAlone + kKept).ok());
                for (int t = 0; t < kAfter; ++t) {
                    const std::size_t token = std::size_t(kAlone + kDraft + t);
                    ASSERT_TRUE(model->decode(std::span<const int>(&tokens[token], 1), cache, logits).ok());
                    expectReference(logits, kAlone + kKept + t);
                }
            }
        }
    }
}

// 4-bit weights meet int8 input where decoding (and the one-plane prompt pass polish runs) rounds a
// product's input; on these random-weight models that moves the logits by some 3 to 5 % of their
// spread, as the reference shows when it rounds its products' inputs alike. The runtime may err no
// more than that rounding explains. With the input's exact sums in the weights' bias term (see
// Kernels.h) it erred 2.5 to 3 times as much, and by whole units wherever the float rounding before
// a product fell otherwise, so that no reference's greedy tokens could follow it.
TEST(HybridLayers, QuantisedModelsErrNoMoreThanTheirInt8Rounding) {
    std::mt19937 rng(446);
    for (const char* name : {"qwen35-q4-edges", "qwen35-q4", "qwen35-q4-packed"}) {
        const HybridReference reference(fixture(name));
        std::vector<std::vector<int>> prompts;
        std::vector<Logits> exact, rounded;
        for (const int length : {3, 50, 60, 120}) {
            prompts.push_back(randomTokens(length, reference.vocabSize(), rng));
            auto state = reference.start();
            exact.push_back(referenceLogits(reference, prompts.back(), state, {}).back());
            state = reference.start();
            rounded.push_back(referenceLogits(reference, prompts.back(), state, {.int8Inputs = true}).back());
        }
        // Root mean square differences from the exact logits.
        double roundingSquares = 0, decodeSquares = 0, promptSquares = 0, n = 0;
        for (const bool onePlane : {false, true}) {
            const auto model = Model::load(fixture(name), {.threads = 2, .int8PromptPass = onePlane});
            ASSERT_TRUE(model.ok()) << name << ": " << model.error();
            for (std::size_t p = 0; p < prompts.size(); ++p) {
                KVCache cache(**model);
                std::vector<float> logits;
                if (onePlane) {
                    ASSERT_TRUE((*model)->forward(prompts[p], cache, logits, true).ok());
                    for (std::size_t t = 0; t < prompts[p].size(); ++t)
                        for (std::size_t v = 0; v < exact[p][t].size(); ++v)
                            promptSquares += std::pow(logits[t * exact[p][t].size() + v] - exact[p][t][v], 2);
                    continue;
                }
                for (std::size_t t = 0; t < prompts[p].size(); ++t) {
                    ASSERT_TRUE(
                        (*model)->decode(std::span<const int>(&prompts[p][t], 1), cache, logits).ok());
                    for (std::size_t v = 0; v < logits.size(); ++v) {
                        decodeSquares += std::pow(logits[v] - exact[p][t][v], 2);
                        roundingSquares += std::pow(rounded[p][t][v] - exact[p][t][v], 2);
                        ++n;
                    }
                }
            }
        }
        const double rounding = std::sqrt(roundingSquares / n);
        EXPECT_LT(std::sqrt(decodeSquares / n), 1.5 * rounding) << name << ": decoding";
        EXPECT_LT(std::sqrt(promptSquares / n), 1.5 * rounding) << name << ": the one-plane prompt pass";
    }
}
