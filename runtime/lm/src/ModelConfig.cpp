/*
 * Turns a model folder's config.json into a checked ModelConfig, or into an Error that says what
 * is wrong. Loading reads the file and hands its text to the parser, which settles the model
 * family first, then the sizes, the biases and token ids, the rope scaling and finally the
 * quantization. Numeric fields go through a reader that keeps its problem until asked, so a group
 * of reads is followed by one check; the optional strings, flags and quantization integers are
 * checked one by one. Once parsing succeeds, generation_config.json may replace the
 * end-of-sequence ids.
 */
#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/ConfigFields.h"
#include "quorvel/runtime/Files.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "JsonValues.h"

namespace quorvel::lm {

using json_values::isInt;
using json_values::tokenId;
using nlohmann::json;
using runtime::Error;
using runtime::Result;

namespace {

// The largest size or width a configuration may give, as the shared reader bounds each field.
constexpr int kMaxWidth = runtime::ConfigFields::kMaxSize;

// Accepts one id or a list of ids.
std::vector<int> idList(const json& value) {
    // Values that tokenId gives nothing for are dropped without an error, so a field of the wrong
    // type ends as an empty list.
    std::vector<int> ids;
    if (const auto id = tokenId(value)) ids.push_back(*id);
    if (value.is_array())
        for (const auto& entry : value)
            if (const auto id = tokenId(entry)) ids.push_back(*id);
    return ids;
}

// The value at `key` as a T, `fallback` when absent or null, nothing when it holds another type (or,
// for an int, one outside int's range).
template <class T> std::optional<T> optionalField(const json& object, const char* key, T fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    // The stored type is tested before get, which would throw on a string where a number is wanted
    // and would quietly turn true into 1 for an int.
    bool fits = false;
    if constexpr (std::is_same_v<T, std::string>)
        fits = it->is_string();
    else if constexpr (std::is_same_v<T, bool>)
        fits = it->is_boolean();
    else
        fits = isInt(*it);
    if (!fits) return std::nullopt;
    return it->template get<T>();
}

Error invalidField(const std::string& key) {
    return Error{"config.json has an invalid \"" + key + "\""};
}

// Fields are read with the limits and wording every model's config.json is read with.
using FieldReader = runtime::ConfigFields;

// Reads the model-wide block and each per-layer block alike. A layer's missing fields take the
// defaults here, not the model-wide values: {"bits": 8} gives 8 bits in groups of 64 even when the
// outer block says 32.
Result<Quantization> parseQuantization(const json& block) {
    Quantization q;
    const auto bits = optionalField(block, "bits", 4);
    const auto groupSize = optionalField(block, "group_size", 64);
    if (!bits) return invalidField("bits");
    if (!groupSize) return invalidField("group_size");
    q.bits = *bits;
    q.groupSize = *groupSize;
    if (block.contains("mode") && block["mode"].is_string() && block["mode"] != "affine")
        return Error{"unsupported quantization mode \"" + block["mode"].get<std::string>() + "\""};
    if (q.bits != 4 && q.bits != 8)
        return Error{"unsupported quantization of " + std::to_string(q.bits) + " bits"};
    if (q.groupSize != 32 && q.groupSize != 64 && q.groupSize != 128)
        return Error{"unsupported quantization group size " + std::to_string(q.groupSize)};
    return q;
}

} // namespace

Result<ModelConfig> ModelConfig::parse(const std::string& configJson) {
    // With exceptions off, malformed text gives a discarded value instead of throwing, and the
    // next line turns that into an Error.
    const json root = json::parse(configJson, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return Error{"config.json is not a JSON object"};
    ModelConfig config;
    const auto modelType = optionalField<std::string>(root, "model_type", "");
    if (!modelType) return invalidField("model_type");
    const std::string& type = *modelType;
    if (type == "qwen3")
        config.family = Family::Qwen3;
    else if (type == "qwen2")
        config.family = Family::Qwen2;
    else if (type == "llama")
        config.family = Family::Llama;
    else
        return Error{"unsupported model_type \"" + type + "\""};

    FieldReader read{root, {}};
    config.hiddenSize = read.positive("hidden_size");
    config.layers = read.positive("num_hidden_layers");
    config.heads = read.positive("num_attention_heads");
    config.kvHeads = read.positive("num_key_value_heads", config.heads);
    config.intermediateSize = read.positive("intermediate_size");
    config.vocabSize = read.positive("vocab_size");
    // The problem is not looked at until all the sizes are read, so heads can still be 0 here and
    // the division has to be guarded. Otherwise 4096 / 32 gives a default width of 128.
    config.headDim = read.positive("head_dim", config.heads ? config.hiddenSize / config.heads : 0);
    config.rmsNormEps = read.number("rms_norm_eps", 1e-6);
    config.ropeTheta = read.number("rope_theta", 10000.0);
    // Has to come before the modulo below, which needs a kvHeads other than zero.
    if (!read.problem.empty()) return Error{read.problem};
    // Query heads share key-value heads in equal groups: 32 over 8 makes groups of 4, while 32
    // over 5 would not divide.
    if (config.heads % config.kvHeads != 0)
        return Error{"num_attention_heads is not a multiple of num_key_value_heads"};
    // Without head_dim the width of a head follows from hidden_size, which may be smaller than the
    // number of heads.
    if (config.headDim == 0) return Error{"hidden_size is smaller than num_attention_heads"};
    if (config.headDim % 2 != 0) return Error{"head_dim must be even"};
    // The model keeps the query width (heads × head_dim) in an int, as it does every other width.
    if (std::int64_t(config.heads) * config.headDim > kMaxWidth)
        return Error{"num_attention_heads × head_dim is too large"};

    if (root.contains("tie_word_embeddings") && root["tie_word_embeddings"].is_boolean())
        config.tieWordEmbeddings = root["tie_word_embeddings"].get<bool>();
    // Qwen2 always carries query/key/value biases; the others say so in the configuration.
    const auto attentionBias = optionalField(root, "attention_bias", false);
    const auto mlpBias = optionalField(root, "mlp_bias", false);
    if (!attentionBias) return invalidField("attention_bias");
    if (!mlpBias) return invalidField("mlp_bias");
    // For Qwen2 the biases stay on even when the file says false.
    config.attentionBias = config.family == Family::Qwen2 || *attentionBias;
    if (*mlpBias) return Error{"MLP biases are not supported"};
    if (root.contains("eos_token_id")) config.eosTokenIds = idList(root["eos_token_id"]);
    if (root.contains("bos_token_id")) config.bosTokenId = tokenId(root["bos_token_id"]);

    // A null rope_scaling counts as absent, as does any other value that is not an object.
    if (root.contains("rope_scaling") && root["rope_scaling"].is_object()) {
        const json& scaling = root["rope_scaling"];
        // Older converters write "type" where newer ones write "rope_type".
        const char* kindKey =
            scaling.contains("rope_type") && !scaling["rope_type"].is_null() ? "rope_type" : "type";
        const auto ropeType = optionalField<std::string>(scaling, kindKey, "default");
        if (!ropeType) return Error{std::string("rope_scaling has an invalid \"") + kindKey + "\""};
        const std::string& kind = *ropeType;
        // A reader of its own keeps these problems apart from the top-level ones, so the message
        // can name the block.
        FieldReader s{scaling, {}};
        if (kind == "llama3") {
            config.ropeScaling.kind = RopeScaling::Kind::Llama3;
            config.ropeScaling.factor = s.number("factor", 1.0);
            config.ropeScaling.lowFreqFactor = s.number("low_freq_factor", 1.0);
            config.ropeScaling.highFreqFactor = s.number("high_freq_factor", 4.0);
            config.ropeScaling.originalMaxPositions = s.number("original_max_position_embeddings", 8192.0);
            // Llama 3 scaling interpolates between the two factors and divides by their
            // difference, so equal values cannot be accepted.
            if (config.ropeScaling.highFreqFactor <= config.ropeScaling.lowFreqFactor)
                return Error{"rope_scaling needs high_freq_factor above low_freq_factor"};
        } else if (kind == "linear") {
            config.ropeScaling.kind = RopeScaling::Kind::Linear;
            config.ropeScaling.factor = s.number("factor", 1.0);
        } else if (kind != "default") {
            return Error{"unsupported rope_scaling \"" + kind + "\""};
        }
        if (!s.problem.empty()) return Error{"rope_scaling: " + s.problem};
    }

    // Points into root rather than copying, so root must outlive its use. When both keys hold
    // objects, "quantization" wins.
    const json* quant = nullptr;
    if (root.contains("quantization") && root["quantization"].is_object())
        quant = &root["quantization"];
    else if (root.contains("quantization_config") && root["quantization_config"].is_object())
        quant = &root["quantization_config"];
    if (quant) {
        auto base = parseQuantization(*quant);
        if (!base) return Error{base.error()};
        config.quantization = *base;
        // Per-layer entries sit beside plain settings such as "bits", so the value's type tells
        // them apart. An object becomes that layer's override, and false is stored as nullopt,
        // which differs from having no entry; anything else, true included, is passed over.
        for (const auto& [key, value] : quant->items()) {
            if (value.is_object()) {
                auto layer = parseQuantization(value);
                if (!layer) return Error{key + ": " + layer.error()};
                config.quantizationOverrides[key] = *layer;
            } else if (value.is_boolean() && !value.get<bool>()) {
                config.quantizationOverrides[key] = std::nullopt;
            }
        }
    }
    return config;
}

Result<ModelConfig> ModelConfig::load(const std::string& folder) {
    const std::filesystem::path dir(folder);
    const auto text = runtime::readWholeFile(dir / "config.json");
    if (!text) return Error{"cannot read config.json in '" + folder + "'"};
    auto config = parse(*text);
    if (!config) return config;
    // This file is optional: when it is missing, malformed or without the key, the ids from
    // config.json stay.
    if (const auto generation = runtime::readWholeFile(dir / "generation_config.json")) {
        const json root = json::parse(*generation, nullptr, false);
        if (root.is_object() && root.contains("eos_token_id")) {
            auto ids = idList(root["eos_token_id"]);
            // The ids replace the earlier ones rather than joining them: {1} followed by [2, 3]
            // leaves {2, 3}. An empty list is ignored, so it cannot erase the ids already found.
            if (!ids.empty()) config->eosTokenIds = std::move(ids);
        }
    }
    return config;
}

} // namespace quorvel::lm
