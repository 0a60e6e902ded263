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

namespace {

// Qwen3.5's text settings, as its multimodal checkpoint nests them and as a text-only one writes them.
json hybridText() {
    return json::parse(R"({"model_type":"qwen3_5_text","hidden_size":64,"num_hidden_layers":4,
        "layer_types":["linear_attention","linear_attention","linear_attention","full_attention"],
        "num_attention_heads":4,"num_key_value_heads":2,"head_dim":32,"intermediate_size":128,"vocab_size":64,
        "rope_parameters":{"rope_type":"default","rope_theta":10000000,"partial_rotary_factor":0.25,
                           "mrope_section":[11,11,10],"mrope_interleaved":true},
        "linear_num_key_heads":2,"linear_num_value_heads":4,"linear_key_head_dim":16,"linear_value_head_dim":24,
        "linear_conv_kernel_dim":4,"eos_token_id":3,"tie_word_embeddings":true})");
}

} // namespace

TEST(ModelConfig, ReadsTheHybridNestedOrFlat) {
    json nested = {{"model_type", "qwen3_5"},
                   {"text_config", hybridText()},
                   {"eos_token_id", {5, 3}},
                   {"tie_word_embeddings", false},
                   {"quantization", {{"bits", 4}, {"group_size", 64}}}};
    json flat = hybridText();
    flat["quantization"] = nested["quantization"];
    for (const json* configPointer : {&nested, &flat}) {
        const json& config = *configPointer;
        const auto parsed = ModelConfig::parse(config.dump());
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const ModelConfig& c = *parsed;
        EXPECT_EQ(c.family, Family::Qwen35);
        EXPECT_EQ(c.hiddenSize, 64);
        EXPECT_EQ(c.rotaryDim, 8); // a quarter of each head
        EXPECT_EQ(c.ropeTheta, 1e7);
        EXPECT_TRUE(c.attentionOutputGate);
        EXPECT_EQ(c.layerKind(0), LayerKind::DeltaNet);
        EXPECT_EQ(c.layerKind(3), LayerKind::Attention);
        EXPECT_EQ(c.deltaNet.channels(), 2 * 2 * 16 + 4 * 24);
        EXPECT_EQ(c.deltaNet.stateFloats(), std::size_t(4 * 16 * 24));
        // The text model's own setting wins over the checkpoint's; the end ids of both end a turn.
        EXPECT_EQ(c.tieWordEmbeddings, true);
        ASSERT_TRUE(c.quantization.has_value());
        EXPECT_EQ(c.quantization->bits, 4);
        const std::vector<int> ends = &config == &nested ? std::vector<int>{3, 5} : std::vector<int>{3};
        EXPECT_EQ(c.eosTokenIds, ends);
    }
}

TEST(ModelConfig, HybridLayerKindsAndSizes) {
    // Without layer_types every fourth layer attends (or every full_attention_interval-th).
    json text = hybridText();
    text.erase("layer_types");
    text["num_hidden_layers"] = 8;
    for (const auto& [interval, kinds] :
         {std::pair<json, std::string>{nullptr, "DDDADDDA"}, {2, "DADADADA"}, {1, "AAAAAAAA"}}) {
        if (!interval.is_null()) text["full_attention_interval"] = interval;
        const auto parsed = ModelConfig::parse(text.dump());
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        std::string seen;
        for (int l = 0; l < 8; ++l)
            seen += parsed->layerKind(l) == LayerKind::Attention ? 'A' : 'D';
        EXPECT_EQ(seen, kinds);
        EXPECT_EQ(parsed->hasDeltaNet(), kinds.find('D') != std::string::npos);
    }

    struct Case {
        const char* pointer;
        json value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"/layer_types/1", "attention", "unsupported layer type \"attention\""},
        {"/layer_types", json::array({"full_attention"}),
         "layer_types lists 1 layers, num_hidden_layers is 4"},
        {"/linear_num_value_heads", 3, "not a multiple of linear_num_key_heads"},
        {"/linear_key_head_dim", nullptr, "config.json lacks \"linear_key_head_dim\""},
        {"/linear_conv_kernel_dim", 65, "invalid \"linear_conv_kernel_dim\""},
        {"/linear_key_head_dim", 1 << 20, "recurrent state is too large"},
        {"/linear_value_head_dim", 1 << 22, "widths are too large"},
        {"/rope_parameters/partial_rotary_factor", 1.5, "partial_rotary_factor is above 1"},
        {"/rope_parameters/partial_rotary_factor", 0.05, "no even number of rotary dimensions"},
        {"/rope_parameters/rope_theta", -1, "rope_parameters: config.json has an invalid \"rope_theta\""},
        {"/attn_output_gate", "yes", "invalid \"attn_output_gate\""},
    };
    for (const auto& c : cases) {
        json config = hybridText();
        if (c.value.is_null())
            config.erase(std::string(c.pointer).substr(1));
        else
            config[json::json_pointer(c.pointer)] = c.value;
        const auto parsed = ModelConfig::parse(config.dump());
        ASSERT_FALSE(parsed.ok()) << c.pointer;
        EXPECT_NE(parsed.error().find(c.expected), std::string::npos) << c.pointer << ": " << parsed.error();
    }
}

// transformers 5 writes the rotation's settings into "rope_parameters" for every model (MiniCPM5's
// config among them); a theta read from there must not fall back to 10,000.
TEST(ModelConfig, ReadsRopeParametersOfAnyModel) {
    json config = json::parse(configWith("", ""));
    config["model_type"] = "llama";
    config["rope_parameters"] = {{"rope_type", "default"}, {"rope_theta", 5000000.0}};
    auto parsed = ModelConfig::parse(config.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->ropeTheta, 5e6);
    EXPECT_EQ(parsed->rotaryDim, 16);
    config["rope_parameters"] = {{"rope_type", "llama3"},
                                 {"rope_theta", 5e5},
                                 {"factor", 32.0},
                                 {"low_freq_factor", 1.0},
                                 {"high_freq_factor", 4.0}};
    parsed = ModelConfig::parse(config.dump());
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->ropeScaling.kind, RopeScaling::Kind::Llama3);
    EXPECT_EQ(parsed->ropeScaling.factor, 32.0);
}
