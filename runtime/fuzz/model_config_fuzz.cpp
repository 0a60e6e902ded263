// libFuzzer target: arbitrary bytes as a model folder's "config.json" (up to the first NUL byte) and
// "generation_config.json" (after it, when there is one) through ModelConfig::load, then a model load. A
// configuration small enough gets a tiny in-memory folder whose tensors follow it (float or affine per
// module, as the loader decides) and runs two forward passes; any other is loaded against an empty folder,
// which must fail quickly and without a large allocation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/DType.h"

using namespace quorvel;
using namespace quorvel::lm;
using runtime::DType;
using runtime::Shape;
using runtime::TensorStore;
using runtime::TensorView;

namespace {

// Elements one fixture tensor may have, and layers a fixture may have.
constexpr std::int64_t kMaxFixtureElements = 1 << 14;
constexpr int kMaxFixtureLayers = 3;

void checkInvariants(const ModelConfig& c) {
    for (const int size :
         {c.hiddenSize, c.layers, c.heads, c.kvHeads, c.headDim, c.intermediateSize, c.vocabSize})
        QV_FUZZ_CHECK(size > 0 && size <= (1 << 24), std::to_string(size));
    QV_FUZZ_CHECK(c.heads % c.kvHeads == 0, "");
    QV_FUZZ_CHECK(c.headDim % 2 == 0, "");
    QV_FUZZ_CHECK(std::int64_t(c.heads) * c.headDim <= (1 << 24), "");
    for (const double value : {c.rmsNormEps, c.ropeTheta, c.ropeScaling.factor, c.ropeScaling.lowFreqFactor,
                               c.ropeScaling.highFreqFactor, c.ropeScaling.originalMaxPositions})
        QV_FUZZ_CHECK(std::isfinite(value) && value > 0, std::to_string(value));
    const auto validQuantization = [](const Quantization& q) {
        return (q.bits == 4 || q.bits == 8) && (q.groupSize == 32 || q.groupSize == 64 || q.groupSize == 128);
    };
    if (c.quantization) QV_FUZZ_CHECK(validQuantization(*c.quantization), "");
    for (const auto& [module, q] : c.quantizationOverrides)
        if (q) QV_FUZZ_CHECK(validQuantization(*q), module);
    for (const int id : c.eosTokenIds)
        QV_FUZZ_CHECK(id >= 0, std::to_string(id));
    if (c.bosTokenId) QV_FUZZ_CHECK(*c.bosTokenId >= 0, "");
    QV_FUZZ_CHECK(c.rotaryDim >= 2 && c.rotaryDim % 2 == 0 && c.rotaryDim <= c.headDim,
                  std::to_string(c.rotaryDim));
    QV_FUZZ_CHECK(c.layerTypes.empty() || c.layerTypes.size() == std::size_t(c.layers), "");
    if (c.hasDeltaNet()) {
        const DeltaNetShape& d = c.deltaNet;
        for (const int size : {d.keyHeads, d.valueHeads, d.keyDim, d.valueDim, d.convKernel})
            QV_FUZZ_CHECK(size > 0, std::to_string(size));
        QV_FUZZ_CHECK(d.valueHeads % d.keyHeads == 0 && d.convKernel <= 64, "");
        QV_FUZZ_CHECK(std::int64_t(2) * d.keyHeads * d.keyDim + std::int64_t(d.valueHeads) * d.valueDim <=
                          (1 << 24),
                      "");
        QV_FUZZ_CHECK(std::int64_t(d.valueHeads) * d.keyDim * d.valueDim <= (std::int64_t(1) << 26), "");
    }
}

// Tensors built for one configuration; `keep` owns their bytes.
class FixtureBuilder {
public:
    explicit FixtureBuilder(const ModelConfig& config) : c_(config) {}

    bool fits() const {
        const std::int64_t hidden = c_.hiddenSize;
        const std::int64_t qWidth = std::int64_t(c_.heads) * c_.headDim;
        const std::int64_t qRows = qWidth * (c_.attentionOutputGate ? 2 : 1);
        std::int64_t largest =
            std::max({std::int64_t(c_.vocabSize), qRows, std::int64_t(c_.intermediateSize)}) * hidden;
        largest = std::max(largest, qWidth * qWidth);
        if (c_.hasDeltaNet()) {
            const DeltaNetShape& d = c_.deltaNet;
            largest =
                std::max({largest, std::int64_t(d.channels()) * std::max(hidden, std::int64_t(d.convKernel)),
                          std::int64_t(d.valueWidth()) * hidden, std::int64_t(d.stateFloats())});
        }
        return c_.layers <= kMaxFixtureLayers && largest <= kMaxFixtureElements;
    }

    std::vector<TensorView> build() {
        const int hidden = c_.hiddenSize, qWidth = c_.heads * c_.headDim, kvWidth = c_.kvHeads * c_.headDim;
        matrix("model.embed_tokens", c_.vocabSize, hidden);
        vector("model.norm.weight", hidden);
        for (int i = 0; i < c_.layers; ++i) {
            const std::string prefix = "model.layers." + std::to_string(i) + ".";
            vector(prefix + "input_layernorm.weight", hidden);
            vector(prefix + "post_attention_layernorm.weight", hidden);
            matrix(prefix + "mlp.gate_proj", c_.intermediateSize, hidden);
            matrix(prefix + "mlp.up_proj", c_.intermediateSize, hidden);
            matrix(prefix + "mlp.down_proj", hidden, c_.intermediateSize);
            if (c_.layerKind(i) == LayerKind::DeltaNet) {
                deltaNet(prefix + "linear_attn.");
                continue;
            }
            matrix(prefix + "self_attn.q_proj", c_.attentionOutputGate ? 2 * qWidth : qWidth, hidden);
            matrix(prefix + "self_attn.k_proj", kvWidth, hidden);
            matrix(prefix + "self_attn.v_proj", kvWidth, hidden);
            matrix(prefix + "self_attn.o_proj", hidden, qWidth);
            if (c_.family == Family::Qwen3 || c_.family == Family::Qwen35) {
                vector(prefix + "self_attn.q_norm.weight", c_.headDim);
                vector(prefix + "self_attn.k_norm.weight", c_.headDim);
            }
            if (c_.attentionBias) {
                vector(prefix + "self_attn.q_proj.bias", qWidth);
                vector(prefix + "self_attn.k_proj.bias", kvWidth);
                vector(prefix + "self_attn.v_proj.bias", kvWidth);
            }
        }
        if (c_.tieWordEmbeddings == false) matrix("lm_head", c_.vocabSize, hidden);
        return std::move(views_);
    }

    std::shared_ptr<const void> keep() const { return keep_; }

private:
    void deltaNet(const std::string& p) {
        const DeltaNetShape& d = c_.deltaNet;
        matrix(p + "in_proj_qkv", d.channels(), c_.hiddenSize);
        matrix(p + "in_proj_z", d.valueWidth(), c_.hiddenSize);
        matrix(p + "in_proj_b", d.valueHeads, c_.hiddenSize);
        matrix(p + "in_proj_a", d.valueHeads, c_.hiddenSize);
        matrix(p + "out_proj", c_.hiddenSize, d.valueWidth());
        floats(p + "conv1d.weight", {d.channels(), d.convKernel, 1}, 0.5f);
        floats(p + "A_log", {d.valueHeads}, 0.5f);
        vector(p + "dt_bias", d.valueHeads);
        vector(p + "norm.weight", d.valueDim);
    }

    // Float unless an override, or the default when the width splits into groups, quantises it.
    std::optional<Quantization> quantizationOf(const std::string& module, int cols) const {
        if (const auto it = c_.quantizationOverrides.find(module); it != c_.quantizationOverrides.end())
            return it->second;
        if (c_.quantization && cols % c_.quantization->groupSize == 0) return c_.quantization;
        return std::nullopt;
    }

    void matrix(const std::string& module, int rows, int cols) {
        const auto q = quantizationOf(module, cols);
        if (!q || cols % q->groupSize != 0) {
            floats(module + ".weight", {rows, cols}, 0.02f);
            return;
        }
        const std::int64_t words = std::int64_t(cols) * q->bits / 32, groups = cols / q->groupSize;
        auto& codes = buffer(std::size_t(rows * words));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = std::uint32_t(i * 2654435761u);
        add(module + ".weight", DType::U32, {rows, words}, codes.data(), codes.size() * 4);
        // Both stored forms of scales and biases: bf16 for 4-bit modules, floats for 8-bit ones.
        if (q->bits == 4) {
            for (const char* part : {".scales", ".biases"}) {
                auto& values = buffer(std::size_t(rows * groups + 1) / 2);
                for (auto& pair : values)
                    pair = 0x3c003c00u; // 0.0078125 twice
                add(module + part, DType::BF16, {rows, groups}, values.data(),
                    std::size_t(rows * groups) * 2);
            }
        } else {
            floats(module + ".scales", {rows, groups}, 0.01f);
            floats(module + ".biases", {rows, groups}, -0.01f);
        }
    }

    void vector(const std::string& name, int size) { floats(name, {size}, 1.0f); }

    void floats(const std::string& name, const Shape& shape, float scale) {
        std::size_t count = 1;
        for (const auto dim : shape)
            count *= std::size_t(dim);
        auto& words = buffer(count);
        for (std::size_t i = 0; i < count; ++i) {
            const float value = scale * float(int(i % 7) - 3) / 3.0f + (scale == 1.0f ? 1.0f : 0.0f);
            std::memcpy(&words[i], &value, 4);
        }
        add(name, DType::F32, shape, words.data(), count * 4);
    }

    std::vector<std::uint32_t>& buffer(std::size_t words) {
        keep_->emplace_back(words);
        return keep_->back();
    }

    void add(const std::string& name, DType dtype, const Shape& shape, const void* data, std::size_t bytes) {
        TensorView view;
        view.name = name;
        view.dtype = dtype;
        view.shape = shape;
        view.data = data;
        view.bytes = bytes;
        views_.push_back(std::move(view));
    }

    const ModelConfig& c_;
    std::vector<TensorView> views_;
    // A list, so that the bytes of earlier tensors stay where their views point.
    std::shared_ptr<std::list<std::vector<std::uint32_t>>> keep_ =
        std::make_shared<std::list<std::vector<std::uint32_t>>>();
};

void runTokens(const Model& model) {
    KVCache cache(model);
    std::vector<float> logits;
    const int vocab = model.config().vocabSize;
    const int prompt[2] = {0, vocab - 1};
    QV_FUZZ_CHECK(model.forward(prompt, cache, logits, true).ok(), "");
    QV_FUZZ_CHECK(logits.size() == std::size_t(2 * vocab), "");
    const int next[1] = {vocab / 2};
    QV_FUZZ_CHECK(model.forward(next, cache, logits).ok(), "");
    QV_FUZZ_CHECK(logits.size() == std::size_t(vocab) && cache.length() == 3, "");
    // A draft checked and half taken back, as copy-aware decoding does.
    cache.checkpoint();
    QV_FUZZ_CHECK(model.forward(prompt, cache, logits, true).ok(), "");
    QV_FUZZ_CHECK(model.rewind(cache, 4).ok() && cache.length() == 4, "");
    QV_FUZZ_CHECK(model.forward(next, cache, logits).ok() && cache.length() == 5, "");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder folder;
    folder.reset();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    folder.write("config.json", input.substr(0, nul));
    if (nul != std::string_view::npos) folder.write("generation_config.json", input.substr(nul + 1));
    const auto config = ModelConfig::load(folder.path());
    if (!config) {
        QV_FUZZ_CHECK(!config.error().empty(), "an error without a message");
        return 0;
    }
    checkInvariants(*config);
    LoadOptions options;
    options.threads = 1;
    FixtureBuilder builder(*config);
    if (!builder.fits()) {
        auto empty = TensorStore::fromViews({}, nullptr);
        QV_FUZZ_CHECK(empty.ok(), empty.error());
        const auto model = Model::fromTensors(*config, std::move(*empty), options);
        QV_FUZZ_CHECK(!model.ok() && !model.error().empty(), "an empty folder loaded");
        return 0;
    }
    auto views = builder.build();
    auto store = TensorStore::fromViews(std::move(views), builder.keep());
    QV_FUZZ_CHECK(store.ok(), store.error());
    const auto model = Model::fromTensors(*config, std::move(*store), options);
    // A module that an override quantises with groups its width does not split into is refused.
    if (!model) {
        QV_FUZZ_CHECK(model.error().find("group size") != std::string::npos, model.error());
        return 0;
    }
    QV_FUZZ_CHECK((*model)->bytesPerToken() > 0, "");
    runTokens(**model);
    return 0;
}
