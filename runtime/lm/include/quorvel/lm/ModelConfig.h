#pragma once
// The hyper-parameters of a decoder-only model folder, read from "config.json" (and the end-of-sequence
// ids of "generation_config.json", which join those of config.json). A multimodal checkpoint's text
// model is read from its "text_config".
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

// Qwen35 is the hybrid of Qwen3.5: Gated DeltaNet layers between gated attention layers.
enum class Family { Qwen3, Qwen2, Llama, Qwen35 };

// How a layer mixes positions: softmax attention over a key-value cache, or a Gated DeltaNet (linear
// attention: a short causal convolution and a recurrent state of fixed size per layer).
enum class LayerKind { Attention, DeltaNet };

// The sizes of a model's Gated DeltaNet layers.
struct DeltaNetShape {
    int keyHeads = 0;
    int valueHeads = 0; // a multiple of keyHeads: value head j reads key head j / (valueHeads / keyHeads)
    int keyDim = 0;
    int valueDim = 0;
    int convKernel = 4; // taps of the convolution, the newest input on the last

    int keyWidth() const { return keyHeads * keyDim; }
    int valueWidth() const { return valueHeads * valueDim; }
    // Channels of the convolution: the queries, the keys, then the values.
    int channels() const { return 2 * keyWidth() + valueWidth(); }
    // Floats of one layer's recurrent state: a keyDim × valueDim matrix per value head.
    std::size_t stateFloats() const { return std::size_t(valueHeads) * keyDim * valueDim; }
};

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
    // The leading dimensions of each query and key head the rotation turns, in halves (i, i + rotaryDim / 2);
    // the others pass unrotated. headDim unless the configuration gives a partial_rotary_factor.
    int rotaryDim = 0;
    // The query product gives each head its query, then as many gate rows: the head's attention output
    // is multiplied by sigmoid(gate) before the output product.
    bool attentionOutputGate = false;
    // Layer kinds, from "layer_types" (one per layer) or else every fullAttentionInterval-th layer
    // attention and the rest DeltaNet; both empty or zero: every layer attention.
    std::vector<LayerKind> layerTypes;
    int fullAttentionInterval = 0;
    DeltaNetShape deltaNet;
    std::optional<bool> tieWordEmbeddings; // absent: tied when the folder has no output head
    bool attentionBias = false;
    std::vector<int> eosTokenIds;
    std::optional<int> bosTokenId;
    // The converter's default quantisation and its per-module overrides, keyed by module path
    // ("model.layers.3.mlp.down_proj"); an override of nullopt means the module stays float.
    std::optional<Quantization> quantization;
    std::map<std::string, std::optional<Quantization>> quantizationOverrides;

    LayerKind layerKind(int layer) const {
        if (!layerTypes.empty()) return layerTypes[std::size_t(layer)];
        if (fullAttentionInterval > 0 && (layer + 1) % fullAttentionInterval != 0) return LayerKind::DeltaNet;
        return LayerKind::Attention;
    }
    bool hasDeltaNet() const;

    static runtime::Result<ModelConfig> parse(const std::string& configJson);
    // Reads "config.json" and, when present, "generation_config.json" of a folder.
    static runtime::Result<ModelConfig> load(const std::string& folder);
};

} // namespace quorvel::lm
