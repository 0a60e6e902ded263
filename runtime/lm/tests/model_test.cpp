#include "quorvel/lm/Model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "Kernels.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;
namespace fs = std::filesystem;

namespace {

// The cache keeps keys and values in half precision, and the reference rounds them at the same
// point; but a key or value that lies within float rounding of a half-precision midpoint can still
// round the other way in one of two computations, and on these fixtures (logits up to ±250) one such
// element moves a logit by up to about 3e-3; the widest fixture shows 8e-3 with a few of them. With
// a float cache both paths agreed to 1e-4; the faults these tests look for (rotation, masking,
// scaling, the cache's layout) move logits by 0.1 or more.
constexpr float kLogitTolerance = 2e-2f;

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace

TEST(Model, LogitsMatchTheReferenceAtEveryPosition) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto model = Model::load(fixture(name), {.threads = 3});
        ASSERT_TRUE(model.ok()) << name << ": " << model.error();
        KVCache cache(**model);
        std::vector<float> logits;
        ASSERT_TRUE((*model)->forward(ref.prompt, cache, logits, true).ok());
        const int vocab = (*model)->config().vocabSize;
        ASSERT_EQ(logits.size(), ref.prompt.size() * std::size_t(vocab));
        for (std::size_t t = 0; t < ref.prompt.size(); ++t) {
            std::vector<float> row(logits.begin() + std::ptrdiff_t(t * vocab),
                                   logits.begin() + std::ptrdiff_t((t + 1) * vocab));
            EXPECT_LT(maxDifference(row, ref.logits[t]), kLogitTolerance) << name << " position " << t;
        }
        EXPECT_EQ(cache.length(), int(ref.prompt.size()));
    }
}

// Prefill in two pieces, then one token at a time through the cache: the path generation takes.
TEST(Model, GreedyContinuationThroughTheCacheMatches) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto model = Model::load(fixture(name), {.threads = 2});
        ASSERT_TRUE(model.ok()) << name << ": " << model.error();
        KVCache cache(**model);
        std::vector<float> logits;
        const std::span<const int> prompt(ref.prompt);
        ASSERT_TRUE((*model)->forward(prompt.first(3), cache, logits).ok());
        ASSERT_TRUE((*model)->forward(prompt.subspan(3), cache, logits).ok());
        const GreedyRun produced = decodeGreedy(**model, cache, logits, ref.greedy.size());
        EXPECT_TRUE(followsReference(produced, ref.greedy)) << name;
    }
}

// The prompt pass in pieces carries every kind of state over (keys and values, the DeltaNet layers'
// convolution window and recurrent state): each piece's logits are those of one pass over the whole.
TEST(Model, PromptInPiecesMatchesOneCall) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto model = Model::load(fixture(name), {.threads = 3});
        ASSERT_TRUE(model.ok()) << name << ": " << model.error();
        const int vocab = (*model)->config().vocabSize;
        std::vector<float> whole, piece, pieces;
        KVCache wholeCache(**model), cache(**model);
        ASSERT_TRUE((*model)->forward(ref.prompt, wholeCache, whole, true).ok());
        const std::span<const int> prompt(ref.prompt);
        for (const auto& [at, size] : {std::pair{0, 2}, {2, 3}, {5, 2}}) {
            ASSERT_TRUE((*model)
                            ->forward(prompt.subspan(std::size_t(at), std::size_t(size)), cache, piece, true)
                            .ok());
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        }
        ASSERT_EQ(pieces.size(), whole.size());
        for (std::size_t t = 0; t < ref.prompt.size(); ++t) {
            const auto row = [&](const std::vector<float>& all) {
                return std::vector<float>(all.begin() + std::ptrdiff_t(t * vocab),
                                          all.begin() + std::ptrdiff_t((t + 1) * vocab));
            };
            EXPECT_LT(maxDifference(row(pieces), row(whole)), kLogitTolerance) << name << " position " << t;
        }
    }
}

TEST(Model, SingleThreadAndManyThreadsAgree) {
    const Reference ref = readReference("qwen3-q4");
    std::vector<float> one, many;
    for (auto [threads, out] : {std::pair{1, &one}, std::pair{5, &many}}) {
        auto model = Model::load(fixture("qwen3-q4"), {.threads = threads});
        ASSERT_TRUE(model.ok());
        KVCache cache(**model);
        ASSERT_TRUE((*model)->forward(ref.prompt, cache, *out).ok());
    }
    EXPECT_LT(maxDifference(one, many), 1e-4f);
}

// Token by token through the cache gives the logits one pass over the whole sequence gives, with
// more threads than some steps have items, and past the point where the cache must grow and keep
// what it holds. Float weights, so that both paths compute the same sums (up to the cache's
// rounding, see kLogitTolerance). Which thread computes what does not change a single bit of the
// logits: generation gives the same text on every machine size.
TEST(Model, DecodingTokenByTokenMatchesOnePass) {
    constexpr int kLength = 600;
    std::vector<int> tokens(kLength);
    for (int i = 0; i < kLength; ++i)
        tokens[std::size_t(i)] = (i * 37 + 11) % 320;
    for (const char* name : {"qwen3-f32", "llama-f16", "qwen35-f32"}) {
        std::vector<float> oneThread; // every decoded position's logits
        for (const int threads : {1, 2, 5}) {
            auto model = Model::load(fixture(name), {.threads = threads});
            ASSERT_TRUE(model.ok()) << name;
            const int vocab = (*model)->config().vocabSize;
            std::vector<float> whole, step;
            KVCache wholeCache(**model);
            ASSERT_TRUE((*model)->forward(tokens, wholeCache, whole, true).ok());
            KVCache cache(**model);
            const std::span<const int> all(tokens);
            ASSERT_TRUE((*model)->forward(all.first(5), cache, step).ok());
            for (int t = 5; t < kLength; ++t) {
                ASSERT_TRUE((*model)->forward(all.subspan(std::size_t(t), 1), cache, step).ok());
                const std::vector<float> expected(whole.begin() + std::ptrdiff_t(t) * vocab,
                                                  whole.begin() + std::ptrdiff_t(t + 1) * vocab);
                ASSERT_LT(maxDifference(step, expected), kLogitTolerance)
                    << name << " threads " << threads << " position " << t;
                if (threads == 1)
                    oneThread.insert(oneThread.end(), step.begin(), step.end());
                else
                    ASSERT_TRUE(std::equal(step.begin(), step.end(),
                                           oneThread.begin() + std::ptrdiff_t(t - 5) * vocab))
                        << name << " threads " << threads << " position " << t;
            }
            EXPECT_EQ(cache.length(), kLength);
        }
    }
}

// Several tokens decoded together give every row exactly the logits of decoding them one at a time,
// and leave the cache (keys and values, DeltaNet states) exactly as that would: the next token's
// logits are the same bits too. Every fixture, so every kind of layer and weight layout.
TEST(Model, DecodingRowsTogetherIsDecodingThemOneByOne) {
    const std::vector<int> rows = {17, 250, 3, 99, 140, 8, 1, 77, 300};
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        for (const int threads : {1, 3}) {
            auto model = Model::load(fixture(name), {.threads = threads});
            ASSERT_TRUE(model.ok()) << name;
            const std::size_t vocab = std::size_t((*model)->config().vocabSize);
            KVCache together(**model), alone(**model);
            std::vector<float> logits, all, one;
            ASSERT_TRUE((*model)->forward(ref.prompt, together, logits).ok());
            ASSERT_TRUE((*model)->forward(ref.prompt, alone, logits).ok());
            ASSERT_TRUE((*model)->decode(rows, together, all).ok());
            ASSERT_EQ(all.size(), rows.size() * vocab);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                ASSERT_TRUE((*model)->forward(std::span<const int>(&rows[r], 1), alone, one).ok());
                EXPECT_TRUE(std::equal(one.begin(), one.end(), all.begin() + std::ptrdiff_t(r * vocab)))
                    << name << " threads " << threads << " row " << r;
            }
            const int next = 42;
            ASSERT_TRUE((*model)->forward(std::span<const int>(&next, 1), together, all).ok());
            ASSERT_TRUE((*model)->forward(std::span<const int>(&next, 1), alone, one).ok());
            EXPECT_EQ(all, one) << name << " threads " << threads;
        }
    }
    auto model = Model::load(fixture("qwen3-f32"));
    ASSERT_TRUE(model.ok());
    KVCache cache(**model);
    std::vector<float> logits;
    EXPECT_FALSE((*model)->decode(std::vector<int>(Model::kMaxDecodeRows + 1, 1), cache, logits).ok());
}

// A prompt taken in two long pieces gives the second piece's logits the whole prompt gives them:
// the second pass attends in blocks of queries to positions the first one cached, a float model and
// a packed one (whose products take integer rows).
TEST(Model, PromptInTwoPiecesMatchesOnePass) {
    constexpr int kLength = 300, kFirst = 70;
    std::vector<int> tokens(kLength);
    for (int i = 0; i < kLength; ++i)
        tokens[std::size_t(i)] = (i * 53 + 7) % 320;
    for (const char* name : {"qwen3-f32", "qwen3-q4-wide", "qwen35-q4-wide"}) {
        auto model = Model::load(fixture(name), {.threads = 3});
        ASSERT_TRUE(model.ok()) << name;
        const int vocab = (*model)->config().vocabSize;
        const std::span<const int> all(tokens);
        KVCache whole(**model), pieces(**model);
        std::vector<float> expected, first, second;
        ASSERT_TRUE((*model)->forward(all, whole, expected, true).ok());
        ASSERT_TRUE((*model)->forward(all.first(kFirst), pieces, first).ok());
        ASSERT_TRUE((*model)->forward(all.subspan(kFirst), pieces, second, true).ok());
        ASSERT_EQ(second.size(), std::size_t(kLength - kFirst) * std::size_t(vocab));
        const std::vector<float> tail(expected.begin() + std::ptrdiff_t(kFirst) * vocab, expected.end());
        EXPECT_LT(maxDifference(second, tail), kLogitTolerance) << name;
        EXPECT_EQ(pieces.length(), kLength);
    }
}

TEST(Model, RejectsBadTokensAndForeignCaches) {
    auto qwen = Model::load(fixture("qwen3-f32"));
    auto llama = Model::load(fixture("llama-f16"));
    ASSERT_TRUE(qwen.ok() && llama.ok());
    KVCache cache(**qwen);
    std::vector<float> logits;
    const std::vector<int> outside = {1, 320};
    EXPECT_NE((*qwen)->forward(outside, cache, logits).error().find("outside the vocabulary"),
              std::string::npos);
    EXPECT_FALSE((*qwen)->forward(std::vector<int>{-1}, cache, logits).ok());
    EXPECT_FALSE((*qwen)->forward(std::vector<int>{}, cache, logits).ok());
    KVCache other(**llama);
    EXPECT_FALSE((*qwen)->forward(std::vector<int>{1}, other, logits).ok());
    EXPECT_EQ(cache.length(), 0);
    // The hybrid's cache holds DeltaNet states where another model has keys and values.
    auto hybrid = Model::load(fixture("qwen35-f32"));
    ASSERT_TRUE(hybrid.ok());
    KVCache hybridCache(**hybrid);
    EXPECT_FALSE((*qwen)->forward(std::vector<int>{1}, hybridCache, logits).ok());
    EXPECT_FALSE((*hybrid)->forward(std::vector<int>{1}, cache, logits).ok());
}

namespace {

// A copy of a fixture folder, named by `tag`.
fs::path copyOf(const std::string& model, const std::string& tag) {
    const fs::path dir = fs::temp_directory_path() / ("qv-lm-" + std::to_string(::getpid()) + "-" + model +
                                                      "-" + std::to_string(std::hash<std::string>()(tag)));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(fixture(model)))
        fs::copy(entry.path(), dir / entry.path().filename());
    return dir;
}

// A copy of a fixture folder whose config.json has one field replaced (removed by null); a key starting
// with '/' is a JSON pointer into nested settings.
std::string withConfig(const std::string& model, const std::string& key, const nlohmann::json& value) {
    const fs::path dir = copyOf(model, key);
    std::ifstream in(dir / "config.json");
    auto config = nlohmann::json::parse(in);
    in.close();
    if (key.starts_with('/'))
        config[nlohmann::json::json_pointer(key)] = value;
    else if (value.is_null())
        config.erase(key);
    else
        config[key] = value;
    std::ofstream(dir / "config.json") << config.dump();
    return dir.string();
}
} // namespace

TEST(Model, LoadErrorsNameTheProblem) {
    struct Case {
        const char* model;
        const char* key;
        nlohmann::json value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"qwen3-f32", "model_type", "mamba", "unsupported model_type \"mamba\""},
        {"qwen3-f32", "hidden_size", nullptr, "config.json lacks \"hidden_size\""},
        {"qwen3-f32", "num_key_value_heads", 3, "not a multiple"},
        {"qwen3-f32", "num_hidden_layers", 3, "missing tensor 'model.layers.2.input_layernorm.weight'"},
        {"qwen3-f32", "num_hidden_layers", 1, "unexpected tensor 'model.layers.1."},
        // Millions of layers must fail at once rather than allocate and name every absent one.
        {"qwen3-f32", "num_hidden_layers", 1 << 24,
         "num_hidden_layers is 16777216, the weights hold 2 layers"},
        {"qwen3-f32", "intermediate_size", 64,
         "tensor 'model.layers.0.mlp.down_proj.weight' has shape [64, 128], expected [64, 64]"},
        {"qwen3-f32", "model_type", "llama", "unexpected tensor 'model.layers.0.self_attn.k_norm.weight'"},
        {"qwen3-f32", "tie_word_embeddings", false, "missing tensor 'lm_head.weight'"},
        {"qwen3-f32", "model_type", "qwen2", "missing tensor 'model.layers.0.self_attn.q_proj.bias'"},
        {"qwen3-q4", "quantization", {{"bits", 3}}, "unsupported quantization of 3 bits"},
        {"qwen3-q4",
         "quantization",
         {{"bits", 8}, {"group_size", 64}},
         "tensor 'model.embed_tokens.weight' has shape [320, 8], expected [320, 16]"},
        {"llama-f16", "rope_scaling", {{"rope_type", "yarn"}}, "unsupported rope_scaling \"yarn\""},
        {"minicpm5-q4", "rope_parameters", {{"rope_type", "yarn"}}, "unsupported rope_parameters \"yarn\""},
        // The hybrid's settings sit under "text_config".
        {"qwen35-q4", "/text_config/linear_conv_kernel_dim", 3,
         "tensor 'language_model.model.layers.0.linear_attn.conv1d.weight' has shape [320, 4, 1], expected "
         "[320, 3, 1]"},
        {"qwen35-q4", "/text_config/attn_output_gate", false,
         "tensor 'language_model.model.layers.3.self_attn.q_proj.weight' has shape [512, 16], expected [256, "
         "16]"},
        {"qwen35-q4", "/text_config/layer_types/0", "full_attention",
         "unexpected tensor 'language_model.model.layers.0.linear_attn.A_log'"},
        {"qwen35-q4",
         "/text_config/layer_types",
         {"linear_attention"},
         "layer_types lists 1 layers, num_hidden_layers is 4"},
        {"qwen35-q4", "/text_config/linear_num_value_heads", 3, "not a multiple of linear_num_key_heads"},
        {"qwen35-q4", "/text_config/linear_value_head_dim", 32,
         "tensor 'language_model.model.layers.0.linear_attn.in_proj_qkv.weight' has shape [320, 16], "
         "expected [256, 16]"},
        {"qwen35-q4", "/text_config/rope_parameters/partial_rotary_factor", 0.01,
         "no even number of rotary dimensions"},
        {"qwen35-q4", "model_type", "qwen3", "unexpected tensor 'language_model.model.embed_tokens."},
    };
    for (const auto& c : cases) {
        const std::string folder = withConfig(c.model, c.key, c.value);
        auto model = Model::load(folder);
        ASSERT_FALSE(model.ok()) << c.key;
        EXPECT_NE(model.error().find(c.expected), std::string::npos) << c.key << ": " << model.error();
        fs::remove_all(folder);
    }
    auto absent = Model::load(fixture("no-such-model"));
    ASSERT_FALSE(absent.ok());
    EXPECT_NE(absent.error().find("config.json"), std::string::npos);
}

TEST(Model, BytesPerTokenCountsPackedWeights) {
    auto f32 = Model::load(fixture("qwen3-f32"));
    auto q4 = Model::load(fixture("qwen3-q4"));
    ASSERT_TRUE(f32.ok() && q4.ok());
    // 4-bit codes with bf16 scale and bias per 64 weights: 4.5 bits against 32 (a few modules use
    // 8 bits or groups of 32, hence the range).
    const double ratio = double((*q4)->bytesPerToken()) / double((*f32)->bytesPerToken());
    EXPECT_GT(ratio, 4.5 / 32);
    EXPECT_LT(ratio, 6.5 / 32);
}

// A multimodal checkpoint's vision encoder is never read: kept in a shard of its own, it may even be
// damaged, and the text model loads and runs as it does alone.
TEST(Model, HybridLeavesTheVisionEncoderUnread) {
    const Reference ref = readReference("qwen35-q4");
    const fs::path dir = copyOf("qwen35-q4-sharded", "damaged vision");
    std::ofstream(dir / "model-00002-of-00002.safetensors", std::ios::trunc) << "damaged";
    auto model = Model::load(dir.string(), {.threads = 2});
    ASSERT_TRUE(model.ok()) << model.error();
    KVCache cache(**model);
    std::vector<float> logits;
    ASSERT_TRUE((*model)->forward(ref.prompt, cache, logits, true).ok());
    const std::size_t vocab = ref.logits.back().size();
    EXPECT_LT(maxDifference(std::vector<float>(logits.end() - std::ptrdiff_t(vocab), logits.end()),
                            ref.logits.back()),
              kLogitTolerance);
    fs::remove_all(dir);
}

// Polish's prompt pass (one plane of int8 codes, as decoding rounds its input) keeps the reference's
// greedy continuation on every fixture, whether the prompt comes in one call or in pieces, and its
// logits stay near the exact pass's: int8 rounding moves them by up to 3 % of their range on the
// wide random-weight models (the narrow ones take unpacked products, which it leaves alone), where a
// wrong row, scale or layout moves them by as much as the range.
TEST(Model, Int8PromptPassKeepsTheGreedyContinuation) {
    for (const auto& name : fixtureModels()) {
        const Reference ref = readReference(name);
        auto exact = Model::load(fixture(name), {.threads = 3});
        auto fast = Model::load(fixture(name), {.threads = 3, .int8PromptPass = true});
        ASSERT_TRUE(exact.ok() && fast.ok()) << name;
        EXPECT_TRUE((*fast)->int8PromptPass() && !(*exact)->int8PromptPass());
        std::vector<float> expected, logits;
        KVCache exactCache(**exact), cache(**fast);
        ASSERT_TRUE((*exact)->forward(ref.prompt, exactCache, expected, true).ok());
        ASSERT_TRUE((*fast)->forward(ref.prompt, cache, logits, true).ok());
        float range = 0;
        for (const float logit : expected)
            range = std::max(range, std::fabs(logit));
        const float moved = maxDifference(logits, expected);
        EXPECT_LT(moved, 0.1f * range) << name;
        // The scalar level reads no matrix packed, and takes the exact pass on every one.
        if (name.find("wide") != std::string::npos && kernels::packsWeights(kernels::bestIsa())) {
            EXPECT_GT(moved, 0.0f) << name << " took the exact pass";
        }
        const std::span<const int> prompt(ref.prompt);
        for (const std::size_t split : {prompt.size(), std::size_t(3)}) {
            KVCache pieces(**fast);
            ASSERT_TRUE((*fast)->forward(prompt.first(split), pieces, logits).ok());
            if (split < prompt.size()) {
                ASSERT_TRUE((*fast)->forward(prompt.subspan(split), pieces, logits).ok());
            }
            const GreedyRun produced = decodeGreedy(**fast, pieces, logits, ref.greedy.size());
            EXPECT_TRUE(followsReference(produced, ref.greedy)) << name << " split " << split;
        }
    }
}
