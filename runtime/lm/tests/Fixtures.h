#pragma once
// Paths of the fixtures make_fixtures.py writes, and its reference results.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "quorvel/lm/Model.h"

namespace quorvel::lm::test {

inline std::string fixture(const std::string& name) {
    return std::string(QV_LM_FIXTURES) + "/" + name;
}

struct Reference {
    std::vector<int> prompt;
    std::vector<std::vector<float>> logits; // every prompt position
    std::vector<int> greedy;
};

inline Reference readReference(const std::string& model) {
    std::ifstream in(fixture(model) + "/reference.json");
    const auto json = nlohmann::json::parse(in);
    return {json["prompt"].get<std::vector<int>>(), json["logits"].get<std::vector<std::vector<float>>>(),
            json["greedy"].get<std::vector<int>>()};
}

inline const std::vector<std::string>& fixtureModels() {
    static const std::vector<std::string> models = {
        "qwen3-f32",           "qwen3-q4",      "llama-f16",  "llama-q4",  "qwen2-bf16",     "qwen3-q4-wide",
        "qwen3-q4-wide-mixed", "qwen2-q8-wide", "qwen35-f32", "qwen35-q4", "qwen35-q4-wide", "minicpm5-q4"};
    return models;
}

// Decode rounds its input to int8 (Kernels.h), which moves these fixtures' logits by up to about 6 %
// of their range (Model.Int8PromptPassKeepsTheGreedyContinuation), and each kernel level sums in its
// own order, so a code near a rounding edge may fall either way: two tokens whose logits lie within
// twice that of each other may swap places from one level to the next (a wrong row, scale or layout
// moves logits by as much as the range).
constexpr float kInt8Spread = 0.12f; // of the logits' range

// A greedy continuation and the logits each of its tokens was picked from.
struct GreedyRun {
    std::vector<int> tokens;
    std::vector<std::vector<float>> logits;
};

inline int argmaxOf(std::span<const float> logits) {
    return int(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

// `steps` greedy tokens decoded one at a time after a cache whose last logits are `logits`.
inline GreedyRun decodeGreedy(const Model& model, KVCache& cache, std::vector<float> logits,
                              std::size_t steps) {
    GreedyRun run;
    for (std::size_t step = 0; step < steps; ++step) {
        run.tokens.push_back(argmaxOf(logits));
        run.logits.push_back(logits);
        if (!model.forward(std::span<const int>(&run.tokens.back(), 1), cache, logits).ok()) break;
    }
    return run;
}

// Whether `run` is the reference's continuation: token for token, unless at some step this run's
// logits held the reference's token within kInt8Spread of the one it picked; the two continuations
// part there, and nothing after it can be compared.
inline bool followsReference(const GreedyRun& run, const std::vector<int>& greedy) {
    if (run.tokens.size() != greedy.size()) return false;
    for (std::size_t i = 0; i < greedy.size(); ++i) {
        if (run.tokens[i] == greedy[i]) continue;
        const std::vector<float>& logits = run.logits[i];
        float range = 0;
        for (const float logit : logits)
            range = std::max(range, std::fabs(logit));
        return logits[std::size_t(greedy[i])] >= logits[std::size_t(run.tokens[i])] - kInt8Spread * range;
    }
    return true;
}

// The greedy continuation of the reference's length after its prompt, as plain decoding gives it.
inline GreedyRun plainGreedy(const Model& model, const Reference& ref) {
    KVCache cache(model);
    std::vector<float> logits;
    if (!model.forward(ref.prompt, cache, logits).ok()) return {};
    return decodeGreedy(model, cache, logits, ref.greedy.size());
}

// The greedy continuation after `prompt` run in two passes on one cache, its first `split` tokens and
// then the rest (none when `split` is the whole prompt), as a kept prompt prefix runs it.
inline GreedyRun greedyInParts(const Model& model, std::span<const int> prompt, std::size_t split,
                               std::size_t steps) {
    KVCache cache(model);
    std::vector<float> logits;
    if (!model.forward(prompt.first(split), cache, logits).ok()) return {};
    if (split < prompt.size() && !model.forward(prompt.subspan(split), cache, logits).ok()) return {};
    return decodeGreedy(model, cache, logits, steps);
}

} // namespace quorvel::lm::test
