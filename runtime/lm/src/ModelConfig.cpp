#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/ConfigFields.h"
#include "quorvel/runtime/Files.h"

#include <algorithm>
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

// The rotation's settings: transformers 5 writes them all into "rope_parameters" (theta and scaling
// alike), earlier versions as "rope_theta" and "rope_scaling"; the first found of each is read.
runtime::Status parseRope(const json& text, ModelConfig& config) {
    const json* parameters = nullptr;
    if (text.contains("rope_parameters") && text["rope_parameters"].is_object())
        parameters = &text["rope_parameters"];
    FieldReader read{text, {}};
    config.ropeTheta = read.number("rope_theta", 10000.0);
    double partial = read.number("partial_rotary_factor", 1.0);
    if (!read.problem.empty()) return Error{read.problem};
    const json* scaling = nullptr;
    if (parameters) {
        FieldReader p{*parameters, {}};
        config.ropeTheta = p.number("rope_theta", config.ropeTheta);
        partial = p.number("partial_rotary_factor", partial);
        if (!p.problem.empty()) return Error{"rope_parameters: " + p.problem};
        scaling = parameters;
    } else if (text.contains("rope_scaling") && text["rope_scaling"].is_object()) {
        scaling = &text["rope_scaling"];
    }
    const char* block = parameters ? "rope_parameters" : "rope_scaling";
    if (scaling) {
        // Older converters name the kind "type" where newer ones write "rope_type".
        const char* kindKey =
            scaling->contains("rope_type") && !(*scaling)["rope_type"].is_null() ? "rope_type" : "type";
        const auto ropeType = optionalField<std::string>(*scaling, kindKey, "default");
        if (!ropeType) return Error{std::string(block) + " has an invalid \"" + kindKey + "\""};
        const std::string& kind = *ropeType;
        FieldReader s{*scaling, {}};
        if (kind == "llama3") {
            config.ropeScaling.kind = RopeScaling::Kind::Llama3;
            config.ropeScaling.factor = s.number("factor", 1.0);
            config.ropeScaling.lowFreqFactor = s.number("low_freq_factor", 1.0);
            config.ropeScaling.highFreqFactor = s.number("high_freq_factor", 4.0);
            config.ropeScaling.originalMaxPositions = s.number("original_max_position_embeddings", 8192.0);
            if (config.ropeScaling.highFreqFactor <= config.ropeScaling.lowFreqFactor)
                return Error{std::string(block) + " needs high_freq_factor above low_freq_factor"};
        } else if (kind == "linear") {
            config.ropeScaling.kind = RopeScaling::Kind::Linear;
            config.ropeScaling.factor = s.number("factor", 1.0);
        } else if (kind != "default") {
            return Error{"unsupported " + std::string(block) + " \"" + kind + "\""};
        }
        if (!s.problem.empty()) return Error{std::string(block) + ": " + s.problem};
    }
    // Qwen3.5's multimodal rotation (mrope) gives text the same angle on all three of its position
    // streams, which is the one-dimensional rotation over the rotary dimensions.
    if (partial > 1.0) return Error{"partial_rotary_factor is above 1"};
    config.rotaryDim = int(config.headDim * partial);
    if (config.rotaryDim < 2 || config.rotaryDim % 2 != 0)
        return Error{"partial_rotary_factor leaves no even number of rotary dimensions"};
    return {};
}

// The largest elements one layer's recurrent state may have: far above any real model (Qwen3.5-2B has
// 262,144), and a bound on what a damaged configuration can make a cache allocate per layer.
constexpr std::int64_t kMaxStateFloats = std::int64_t(1) << 26;
// The widest convolution a configuration may ask for (real models take 4 taps).
constexpr int kMaxConvKernel = 64;

// Qwen3.5's layer kinds and DeltaNet sizes.
runtime::Status parseHybrid(const json& text, ModelConfig& config) {
    const auto gate = optionalField(text, "attn_output_gate", true);
    if (!gate) return invalidField("attn_output_gate");
    config.attentionOutputGate = *gate;
    if (text.contains("layer_types") && !text["layer_types"].is_null()) {
        const json& types = text["layer_types"];
        if (!types.is_array()) return invalidField("layer_types");
        if (types.size() != std::size_t(config.layers))
            return Error{"layer_types lists " + std::to_string(types.size()) +
                         " layers, num_hidden_layers is " + std::to_string(config.layers)};
        for (const auto& type : types) {
            if (type == "full_attention")
                config.layerTypes.push_back(LayerKind::Attention);
            else if (type == "linear_attention")
                config.layerTypes.push_back(LayerKind::DeltaNet);
            else
                return Error{"unsupported layer type " + type.dump()};
        }
    } else {
        FieldReader read{text, {}};
        config.fullAttentionInterval = read.positive("full_attention_interval", 4);
        if (!read.problem.empty()) return Error{read.problem};
    }
    if (!config.hasDeltaNet()) return {};
    FieldReader read{text, {}};
    DeltaNetShape& d = config.deltaNet;
    d.keyHeads = read.positive("linear_num_key_heads");
    d.valueHeads = read.positive("linear_num_value_heads");
    d.keyDim = read.positive("linear_key_head_dim");
    d.valueDim = read.positive("linear_value_head_dim");
    d.convKernel = read.positive("linear_conv_kernel_dim", 4);
    if (!read.problem.empty()) return Error{read.problem};
    if (d.valueHeads % d.keyHeads != 0)
        return Error{"linear_num_value_heads is not a multiple of linear_num_key_heads"};
    if (d.convKernel > kMaxConvKernel) return invalidField("linear_conv_kernel_dim");
    const std::int64_t keyWidth = std::int64_t(d.keyHeads) * d.keyDim;
    const std::int64_t valueWidth = std::int64_t(d.valueHeads) * d.valueDim;
    if (2 * keyWidth + valueWidth > kMaxWidth) return Error{"the DeltaNet layers' widths are too large"};
    if (std::int64_t(d.valueHeads) * d.keyDim * d.valueDim > kMaxStateFloats)
        return Error{"the DeltaNet layers' recurrent state is too large"};
    return {};
}

} // namespace

Result<ModelConfig> ModelConfig::parse(const std::string& configJson) {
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
    else if (type == "qwen3_5" || type == "qwen3_5_text")
        config.family = Family::Qwen35;
    else
        return Error{"unsupported model_type \"" + type + "\""};
    // A multimodal checkpoint keeps the text model's settings apart from the vision encoder's.
    const bool nested = root.contains("text_config") && root["text_config"].is_object();
    const json& text = nested ? root["text_config"] : root;

    FieldReader read{text, {}};
    config.hiddenSize = read.positive("hidden_size");
    config.layers = read.positive("num_hidden_layers");
    config.heads = read.positive("num_attention_heads");
    config.kvHeads = read.positive("num_key_value_heads", config.heads);
    config.intermediateSize = read.positive("intermediate_size");
    config.vocabSize = read.positive("vocab_size");
    config.headDim = read.positive("head_dim", config.heads ? config.hiddenSize / config.heads : 0);
    config.rmsNormEps = read.number("rms_norm_eps", 1e-6);
    if (!read.problem.empty()) return Error{read.problem};
    if (config.heads % config.kvHeads != 0)
        return Error{"num_attention_heads is not a multiple of num_key_value_heads"};
    // Without head_dim the width of a head follows from hidden_size, which may be smaller than the
    // number of heads.
    if (config.headDim == 0) return Error{"hidden_size is smaller than num_attention_heads"};
    if (config.headDim % 2 != 0) return Error{"head_dim must be even"};
    // The model keeps the query width (heads × head_dim, twice that with output gates) in an int, as it
    // does every other width.
    if (std::int64_t(config.heads) * config.headDim * 2 > kMaxWidth)
        return Error{"num_attention_heads × head_dim is too large"};

    for (const json* object : {&text, &root})
        if (!config.tieWordEmbeddings && object->contains("tie_word_embeddings") &&
            (*object)["tie_word_embeddings"].is_boolean())
            config.tieWordEmbeddings = (*object)["tie_word_embeddings"].get<bool>();
    // Qwen2 always carries query/key/value biases; the others say so in the configuration.
    const auto attentionBias = optionalField(text, "attention_bias", false);
    const auto mlpBias = optionalField(text, "mlp_bias", false);
    if (!attentionBias) return invalidField("attention_bias");
    if (!mlpBias) return invalidField("mlp_bias");
    config.attentionBias = config.family == Family::Qwen2 || *attentionBias;
    if (*mlpBias) return Error{"MLP biases are not supported"};
    // A multimodal checkpoint may name end-of-sequence ids at both levels: any of them ends a generation.
    for (const json* object : {&text, &root}) {
        if (object->contains("eos_token_id"))
            for (const int id : idList((*object)["eos_token_id"]))
                if (std::find(config.eosTokenIds.begin(), config.eosTokenIds.end(), id) ==
                    config.eosTokenIds.end())
                    config.eosTokenIds.push_back(id);
        if (!config.bosTokenId && object->contains("bos_token_id"))
            config.bosTokenId = tokenId((*object)["bos_token_id"]);
        if (!nested) break;
    }

    if (auto status = parseRope(text, config); !status) return Error{status.error()};
    if (config.family == Family::Qwen35)
        if (auto status = parseHybrid(text, config); !status) return Error{status.error()};

    const json* quant = nullptr;
    for (const char* key : {"quantization", "quantization_config"})
        for (const json* object : {&root, &text})
            if (!quant && object->contains(key) && (*object)[key].is_object()) quant = &(*object)[key];
    if (quant) {
        auto base = parseQuantization(*quant);
        if (!base) return Error{base.error()};
        config.quantization = *base;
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

bool ModelConfig::hasDeltaNet() const {
    if (!layerTypes.empty())
        return std::find(layerTypes.begin(), layerTypes.end(), LayerKind::DeltaNet) != layerTypes.end();
    return fullAttentionInterval > 1;
}

Result<ModelConfig> ModelConfig::load(const std::string& folder) {
    const std::filesystem::path dir(folder);
    const auto text = runtime::readWholeFile(dir / "config.json");
    if (!text) return Error{"cannot read config.json in '" + folder + "'"};
    auto config = parse(*text);
    if (!config) return config;
    if (const auto generation = runtime::readWholeFile(dir / "generation_config.json")) {
        const json root = json::parse(*generation, nullptr, false);
        // Its ids join those of config.json: either list may name only some of the ends of a turn.
        if (root.is_object() && root.contains("eos_token_id"))
            for (const int id : idList(root["eos_token_id"]))
                if (std::find(config->eosTokenIds.begin(), config->eosTokenIds.end(), id) ==
                    config->eosTokenIds.end())
                    config->eosTokenIds.push_back(id);
    }
    return config;
}

} // namespace quorvel::lm
