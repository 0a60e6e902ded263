#pragma once
// The hyper-parameters of a decoder-only model folder, read from "config.json" (and the end-of-sequence
// ids of "generation_config.json", which take precedence as the converters intend).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

enum class Family { Qwen3, Qwen2, Llama };

struct RopeScaling {
    enum class Kind { None, Linear, Llama3 } kind = Kind::None;
    double factor = 1.0;
    double lowFreqFactor = 1.0;
    double highFreqFactor = 4.0;
    double originalMaxPositions = 8192.0;
};

struct Quantization {
    int bits = 0; // 0: float weights
    int groupSize = 64;
};

struct ModelConfig {
    Family family = Family::Qwen3;
    int hiddenSize = 0;
    int layers = 0;
    int heads = 0;
    int kvHeads = 0;
    int headDim = 0;
    int intermediateSize = 0;
    int vocabSize = 0;
    double rmsNormEps = 1e-6;
    double ropeTheta = 10000.0;
    RopeScaling ropeScaling;
    std::optional<bool> tieWordEmbeddings; // absent: tied when the folder has no output head
    bool attentionBias = false;
    std::vector<int> eosTokenIds;
    std::optional<int> bosTokenId;
    // The converter's default quantisation and its per-module overrides, keyed by module path
    // ("model.layers.3.mlp.down_proj"); an override of nullopt means the module stays float.
    std::optional<Quantization> quantization;
    std::map<std::string, std::optional<Quantization>> quantizationOverrides;

    static runtime::Result<ModelConfig> parse(const std::string& configJson);
    // Reads "config.json" and, when present, "generation_config.json" of a folder.
    static runtime::Result<ModelConfig> load(const std::string& folder);
};

} // namespace quorvel::lm
