#pragma once
// Paths of the fixtures make_fixtures.py writes, and its reference results.
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

} // namespace quorvel::lm::test
