#include "quorvel/lm/ModelConfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace quorvel::lm;
using nlohmann::json;

namespace {

// A small valid configuration with `key` set to `rawValue` (an empty key changes nothing), written as
// text so that a case can give JSON the library would not produce. A repeated key counts once, as
// its last value.
std::string configWith(const std::string& key, const std::string& rawValue) {
    std::string text =
        R"({"model_type":"qwen3","hidden_size":64,"num_hidden_layers":2,"num_attention_heads":4,)"
        R"("num_key_value_heads":2,"head_dim":16,"intermediate_size":128,"vocab_size":64)";
    if (!key.empty()) text += ",\"" + key + "\":" + rawValue;
    return text + "}";
}

} // namespace

// Values of the wrong JSON type once escaped as exceptions, floats out of int range were converted
// with undefined behaviour, and sizes whose product overflows passed.
TEST(ModelConfig, RejectsFieldsOfTheWrongKind) {
    struct Case {
        const char* key;
        const char* value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"model_type", "3", "invalid \"model_type\""},
        {"attention_bias", "\"yes\"", "invalid \"attention_bias\""},
        {"mlp_bias", "1", "invalid \"mlp_bias\""},
        {"quantization", R"({"bits":"4"})", "invalid \"bits\""},
        {"quantization", R"({"group_size":1e300})", "invalid \"group_size\""},
        {"quantization", R"({"bits":4294967300})", "invalid \"bits\""},
        {"quantization", R"({"model.layers.0.mlp.down_proj":{"bits":-9223372036854775807}})",
         "model.layers.0.mlp.down_proj: config.json has an invalid \"bits\""},
        {"rope_scaling", R"({"rope_type":7})", "rope_scaling has an invalid \"rope_type\""},
        {"rope_scaling", R"({"type":["linear"]})", "rope_scaling has an invalid \"type\""},
        {"head_dim", "16777216", "num_attention_heads × head_dim is too large"},
        {"hidden_size", "16777217", "invalid \"hidden_size\""},
    };
    for (const auto& c : cases) {
        const auto config = ModelConfig::parse(configWith(c.key, c.value));
        ASSERT_FALSE(config.ok()) << c.key << " " << c.value;
        EXPECT_NE(config.error().find(c.expected), std::string::npos) << c.key << ": " << config.error();
    }
}

// Without head_dim a head is hidden_size / heads wide, which is zero when there are more heads.
TEST(ModelConfig, RejectsHeadsWiderThanTheHiddenSize) {
    json config = json::parse(configWith("", ""));
    config.erase("head_dim");
    config["hidden_size"] = 2;
    config["num_key_value_heads"] = 4;
    const auto parsed = ModelConfig::parse(config.dump());
    ASSERT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error().find("hidden_size is smaller than num_attention_heads"), std::string::npos)
        << parsed.error();
}

// An id that does not fit an int used to be narrowed into some other, valid-looking id.
TEST(ModelConfig, TokenIdsOutsideIntAreDropped) {
    struct Case {
        const char* eos;
        const char* bos;
        std::vector<int> eosIds;
        std::optional<int> bosId;
    };
    const std::vector<Case> cases = {
        {"[1, 2]", "0", {1, 2}, 0},
        {"4294967297", "4294967296", {}, std::nullopt},
        {"[5, -1, 2147483648, 7, 1.5]", "-3", {5, 7}, std::nullopt},
        {"2147483647", "\"1\"", {2147483647}, std::nullopt},
    };
    for (const auto& c : cases) {
        json config = json::parse(configWith("", ""));
        config["eos_token_id"] = json::parse(c.eos);
        config["bos_token_id"] = json::parse(c.bos);
        const auto parsed = ModelConfig::parse(config.dump());
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->eosTokenIds, c.eosIds) << c.eos;
        EXPECT_EQ(parsed->bosTokenId, c.bosId) << c.bos;
    }
}

// Converters name the scaling's kind "rope_type" or, older ones, "type"; a null rope_type defers to type.
TEST(ModelConfig, ReadsEitherNameOfTheRopeScalingKind) {
    struct Case {
        const char* scaling;
        RopeScaling::Kind kind;
    };
    const std::vector<Case> cases = {
        {R"({"rope_type":"linear","factor":2})", RopeScaling::Kind::Linear},
        {R"({"type":"linear","factor":2})", RopeScaling::Kind::Linear},
        {R"({"rope_type":null,"type":"linear","factor":2})", RopeScaling::Kind::Linear},
        {R"({"rope_type":"default","type":"linear"})", RopeScaling::Kind::None},
        {R"({"factor":2})", RopeScaling::Kind::None},
    };
    for (const auto& c : cases) {
        const auto config = ModelConfig::parse(configWith("rope_scaling", c.scaling));
        ASSERT_TRUE(config.ok()) << c.scaling << ": " << config.error();
        EXPECT_EQ(config->ropeScaling.kind, c.kind) << c.scaling;
    }
}
