/*
 * Makes up a language model in memory: buildShape turns a name into a configuration and, from the
 * same sizes, has the caller's ShapeBuilder allocate and fill a tensor under each weight's name.
 * The builder keeps views of the tensors, while an Arena held by shared pointer owns their memory.
 * Call store() after buildShape, as it passes on the views gathered by then. Use a fresh builder
 * for each shape, since names such as model.norm.weight recur in all of them.
 */
#pragma once
// Models of real shapes with random 4-bit weights, built in memory for the benches: Qwen3-0.6B, the default
// polish tier's Qwen3.5-2B (Gated DeltaNet layers between gated attention layers) and the light tier's
// MiniCPM5-1B. The codes are random words, every scale and bias the same: right sizes and layouts, no
// meaningful text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/SafeTensors.h"

namespace quorvel::bench {

// A separate allocation for each tensor, so that growing the vector moves only the pointers and
// the addresses in earlier views stay good.
struct Arena {
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks;
};

inline std::uint64_t nextRandom() {
    // Kept from call to call, so a tensor's codes depend on what was built before it in the
    // process. It must not start at zero, where xorshift would stay.
    static std::uint64_t state = 0x9E3779B97F4A7C15ull;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

class ShapeBuilder {
public:
    ShapeBuilder() : arena_(std::make_shared<Arena>()) {}

    // Eight 4-bit codes share a 32-bit word and 64 columns share one scale and one bias: 1024
    // columns make 128 words and 16 groups a row. cols has to be a multiple of 64, as the
    // divisions drop a remainder.
    void quantized(const std::string& module, int rows, int cols) {
        auto codes = add(module + ".weight", runtime::DType::U32, {rows, cols / 8});
        auto* words = static_cast<std::uint64_t*>(const_cast<void*>(codes.data));
        for (std::size_t i = 0; i < codes.bytes / 8; ++i)
            words[i] = nextRandom();
        for (const char* part : {".scales", ".biases"}) {
            auto view = add(module + part, runtime::DType::BF16, {rows, cols / 64});
            auto* values = static_cast<std::uint16_t*>(const_cast<void*>(view.data));
            // part[1] is the letter after the dot. Taken as code × scale + bias, codes 0 to 15
            // span −0.03 to 0.03, centred on zero.
            const float value = part[1] == 's' ? 0.004f : -0.03f;
            for (std::size_t i = 0; i < view.elements(); ++i)
                values[i] = runtime::floatToBf16(value);
        }
    }
    void floats(const std::string& name, runtime::Shape shape, float value) {
        auto view = add(name, runtime::DType::F32, std::move(shape));
        auto* values = static_cast<float*>(const_cast<void*>(view.data));
        for (std::size_t i = 0; i < view.elements(); ++i)
            values[i] = value;
    }
    void ones(const std::string& name, int size) { floats(name, {size}, 1.0f); }

    runtime::Result<runtime::TensorStore> store() const {
        return runtime::TensorStore::fromViews(views_, arena_);
    }

private:
    runtime::TensorView add(const std::string& name, runtime::DType dtype, runtime::Shape shape) {
        runtime::TensorView view;
        view.name = name;
        view.dtype = dtype;
        view.shape = std::move(shape);
        view.bytes = view.elements() * runtime::dtypeSize(dtype);
        // Rounded up to whole 64-bit words (12 bytes take two), which also aligns the block for
        // the 64-bit writes in quantized. The array starts uninitialised, so the caller must fill
        // it.
        arena_->blocks.emplace_back(new std::uint64_t[(view.bytes + 7) / 8]);
        view.data = arena_->blocks.back().get();
        views_.push_back(view);
        return view;
    }

    std::shared_ptr<Arena> arena_;
    std::vector<runtime::TensorView> views_;
};

inline const std::vector<std::string>& shapeNames() {
    static const std::vector<std::string> names = {"qwen3-0.6b", "qwen3.5-2b", "minicpm5-1b"};
    return names;
}

// The configuration of a named shape, with its tensors added to `tensors`; none for an unknown name.
inline std::optional<lm::ModelConfig> buildShape(const std::string& name, ShapeBuilder& tensors) {
    lm::ModelConfig c;
    // Has to match the packing that quantized hard-codes: 4-bit codes, 64 columns to a scale.
    c.quantization = lm::Quantization{4, 64};
    c.rmsNormEps = 1e-6;
    if (name == "qwen3-0.6b") {
        c.family = lm::Family::Qwen3;
        c.hiddenSize = 1024, c.layers = 28, c.heads = 16, c.kvHeads = 8, c.headDim = 128;
        c.intermediateSize = 3072, c.vocabSize = 151936, c.ropeTheta = 1e6, c.tieWordEmbeddings = true;
    } else if (name == "qwen3.5-2b") {
        c.family = lm::Family::Qwen35;
        c.hiddenSize = 2048, c.layers = 24, c.heads = 8, c.kvHeads = 2, c.headDim = 256;
        c.intermediateSize = 6144, c.vocabSize = 248320, c.ropeTheta = 1e7, c.tieWordEmbeddings = true;
        c.attentionOutputGate = true;
        c.fullAttentionInterval = 4;
        c.deltaNet = {16, 16, 128, 128, 4};
    } else if (name == "minicpm5-1b") {
        c.family = lm::Family::Llama;
        c.hiddenSize = 1536, c.layers = 24, c.heads = 16, c.kvHeads = 2, c.headDim = 128;
        c.intermediateSize = 4608, c.vocabSize = 130560, c.ropeTheta = 5e6, c.tieWordEmbeddings = false;
    } else {
        // Returns before the first tensor is added, so the builder is left as it was.
        return std::nullopt;
    }
    // Qwen3.5 rotates a quarter of each head, 64 of 256; the others rotate the whole head.
    c.rotaryDim = c.family == lm::Family::Qwen35 ? c.headDim / 4 : c.headDim;

    // The attention width need not equal the hidden size: qwen3-0.6b has 16 × 128 = 2048 for
    // queries against a hidden size of 1024.
    const int hidden = c.hiddenSize, qWidth = c.heads * c.headDim, kvWidth = c.kvHeads * c.headDim;
    tensors.quantized("model.embed_tokens", c.vocabSize, hidden);
    // A tied model reuses the embedding as its output matrix, so only minicpm5-1b gets one of its
    // own.
    if (c.tieWordEmbeddings == false) tensors.quantized("lm_head", c.vocabSize, hidden);
    tensors.ones("model.norm.weight", hidden);
    for (int l = 0; l < c.layers; ++l) {
        const std::string p = "model.layers." + std::to_string(l) + ".";
        if (c.layerKind(l) == lm::LayerKind::DeltaNet) {
            const lm::DeltaNetShape& d = c.deltaNet;
            tensors.quantized(p + "linear_attn.in_proj_qkv", d.channels(), hidden);
            tensors.quantized(p + "linear_attn.in_proj_z", d.valueWidth(), hidden);
            tensors.quantized(p + "linear_attn.in_proj_b", d.valueHeads, hidden);
            tensors.quantized(p + "linear_attn.in_proj_a", d.valueHeads, hidden);
            tensors.quantized(p + "linear_attn.out_proj", hidden, d.valueWidth());
            tensors.floats(p + "linear_attn.conv1d.weight", {d.channels(), d.convKernel, 1}, 0.3f);
            tensors.floats(p + "linear_attn.A_log", {d.valueHeads}, -1.0f);
            tensors.floats(p + "linear_attn.dt_bias", {d.valueHeads}, 0.5f);
            tensors.ones(p + "linear_attn.norm.weight", d.valueDim);
        } else {
            // The output gate comes out of the same projection, which doubles its rows: 2 × 2048 =
            // 4096 for qwen3.5-2b. o_proj still takes the single width.
            tensors.quantized(p + "self_attn.q_proj", c.attentionOutputGate ? 2 * qWidth : qWidth, hidden);
            tensors.quantized(p + "self_attn.k_proj", kvWidth, hidden);
            tensors.quantized(p + "self_attn.v_proj", kvWidth, hidden);
            tensors.quantized(p + "self_attn.o_proj", hidden, qWidth);
            if (c.family != lm::Family::Llama)
                for (const char* norm : {"self_attn.q_norm.weight", "self_attn.k_norm.weight"})
                    tensors.ones(p + norm, c.headDim);
        }
        tensors.quantized(p + "mlp.gate_proj", c.intermediateSize, hidden);
        tensors.quantized(p + "mlp.up_proj", c.intermediateSize, hidden);
        tensors.quantized(p + "mlp.down_proj", hidden, c.intermediateSize);
        for (const char* norm : {"input_layernorm.weight", "post_attention_layernorm.weight"})
            tensors.ones(p + norm, hidden);
    }
    return c;
}

} // namespace quorvel::bench
