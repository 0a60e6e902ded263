// Building the weight table from the configuration and checking the folder's tensors against it.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>

#include "ModelImpl.h"
#include "quorvel/runtime/LargeMemory.h"

namespace quorvel::lm {

using runtime::DType;
using runtime::Error;
using runtime::Status;
using runtime::TensorChecker;
using runtime::TensorView;

namespace {

std::optional<Quantization> quantizationFor(const ModelConfig& config, const TensorChecker& check,
                                            const std::string& module) {
    if (const auto it = config.quantizationOverrides.find(module); it != config.quantizationOverrides.end())
        return it->second;
    // Converters leave a module float when its width does not split into groups; the scales say
    // which modules they did quantise.
    if (config.quantization && check.has(module + ".scales")) return config.quantization;
    return std::nullopt;
}

bool readMatrix(const ModelConfig& config, TensorChecker& check, const std::string& module, int rows,
                int cols, WeightMatrix& out) {
    out.rows = rows;
    out.cols = cols;
    const auto quant = quantizationFor(config, check, module);
    if (!quant) {
        const TensorView* w = check.require(module + ".weight", {rows, cols});
        if (!w) return false;
        out.format = w->dtype == DType::F32   ? WeightMatrix::Format::F32
                     : w->dtype == DType::F16 ? WeightMatrix::Format::F16
                                              : WeightMatrix::Format::BF16;
        out.data = w->data;
        return true;
    }
    if (cols % quant->groupSize != 0) {
        check.fail("'" + module + "' has " + std::to_string(cols) +
                   " columns, not a multiple of the group size " + std::to_string(quant->groupSize));
        return false;
    }
    out.format = WeightMatrix::Format::Affine;
    out.bits = quant->bits;
    out.groupSize = quant->groupSize;
    const std::int64_t groups = cols / quant->groupSize;
    const TensorView* codes =
        check.require(module + ".weight", {rows, std::int64_t(cols) * quant->bits / 32}, {DType::U32});
    const TensorView* scales = check.require(module + ".scales", {rows, groups});
    const TensorView* biases = check.require(module + ".biases", {rows, groups});
    if (!codes || !scales || !biases) return false;
    if (scales->dtype != biases->dtype) {
        check.fail("'" + module + "' has scales and biases of different types");
        return false;
    }
    out.data = codes->data;
    if (scales->dtype == DType::BF16) {
        out.scalesBf16 = static_cast<const std::uint16_t*>(scales->data);
        out.biasesBf16 = static_cast<const std::uint16_t*>(biases->data);
    } else {
        out.scalesF32 = scales->toFloats();
        out.biasesF32 = biases->toFloats();
    }
    return true;
}

// Hands the pages of a tensor the model no longer reads back to the system: the file stays mapped
// (a read would fetch them again), but the packed copy is then the only one resident.
void releasePages(const runtime::TensorView* view) {
    if (!view || view->bytes == 0) return;
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (std::uintptr_t(view->data) + page - 1) / page * page;
    const std::uintptr_t end = (std::uintptr_t(view->data) + view->bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Regroups every affine matrix for the single-token kernels, one after the other in one block of
// memory in the order decode reads them (see allocateLarge). Pages of a file that only packed
// matrices used are released; tensors built in memory belong to their caller and are left alone.
void packMatrices(Model::Impl& impl, const std::vector<std::pair<WeightMatrix*, std::string>>& matrices) {
    if (!kernels::packsWeights(kernels::bestIsa())) return;
    const auto slot = [](const WeightMatrix& w) { return (w.packedBytes() + 63) / 64 * 64; };
    std::size_t total = 0;
    for (const auto& entry : matrices)
        total += slot(*entry.first);
    if (total == 0) return;
    const std::shared_ptr<std::uint8_t> block = runtime::allocateLarge(total);
    std::size_t offset = 0;
    const bool mapped = impl.tensors.mappedBytes() > 0;
    for (const auto& [matrix, module] : matrices) {
        const std::size_t bytes = slot(*matrix);
        if (bytes == 0) continue;
        matrix->pack(std::shared_ptr<std::uint8_t>(block, block.get() + offset));
        offset += bytes;
        if (!mapped) continue;
        for (const char* part : {".weight", ".scales", ".biases"})
            releasePages(impl.tensors.find(module + part));
    }
}

std::vector<float> readVector(TensorChecker& check, const std::string& name, int size, bool required = true) {
    const TensorView* view = required ? check.require(name, {size}) : check.optional(name, {size});
    return view ? view->toFloats() : std::vector<float>{};
}

// Where a folder keeps the text model: "model.…" (and "lm_head"), or under "language_model." where
// the converter kept a multimodal checkpoint's tree.
struct TreeNames {
    std::string model = "model.";
    std::string head = "lm_head";
    std::string layers() const { return model + "layers."; }
    std::string layer(int i) const { return layers() + std::to_string(i) + "."; }
};

TreeNames treeNames(const ModelConfig& c, const TensorChecker& check) {
    TreeNames names;
    if (c.family == Family::Qwen35 && check.has("language_model.model.embed_tokens.weight")) {
        names.model = "language_model.model.";
        names.head = "language_model.lm_head";
    }
    return names;
}

using MatrixReader = std::function<void(const std::string&, int, int, WeightMatrix&)>;

// An attention layer's own tensors.
void readAttention(const ModelConfig& c, TensorChecker& check, const std::string& prefix, LayerWeights& layer,
                   const MatrixReader& matrix) {
    const int qWidth = c.heads * c.headDim;
    const int kvWidth = c.kvHeads * c.headDim;
    matrix(prefix + "self_attn.q_proj", c.attentionOutputGate ? 2 * qWidth : qWidth, c.hiddenSize, layer.q);
    matrix(prefix + "self_attn.k_proj", kvWidth, c.hiddenSize, layer.k);
    matrix(prefix + "self_attn.v_proj", kvWidth, c.hiddenSize, layer.v);
    matrix(prefix + "self_attn.o_proj", c.hiddenSize, qWidth, layer.o);
    if (c.family == Family::Qwen3 || c.family == Family::Qwen35) {
        layer.qNorm = readVector(check, prefix + "self_attn.q_norm.weight", c.headDim);
        layer.kNorm = readVector(check, prefix + "self_attn.k_norm.weight", c.headDim);
    }
    if (c.attentionBias) {
        layer.qBias = readVector(check, prefix + "self_attn.q_proj.bias", qWidth);
        layer.kBias = readVector(check, prefix + "self_attn.k_proj.bias", kvWidth);
        layer.vBias = readVector(check, prefix + "self_attn.v_proj.bias", kvWidth);
        // Llama's attention_bias also gives the output projection a bias.
        if (c.family != Family::Qwen2 && check.has(prefix + "self_attn.o_proj.bias"))
            check.fail("output projection biases are not supported");
    }
    // Derived tables some converters keep; recomputed from the configuration.
    check.ignore(prefix + "self_attn.rotary_emb.inv_freq");
}

// A DeltaNet layer's own tensors.
void readDeltaNet(const ModelConfig& c, TensorChecker& check, const std::string& prefix, LayerWeights& layer,
                  const MatrixReader& matrix) {
    const DeltaNetShape& d = c.deltaNet;
    DeltaNetWeights& w = layer.deltaNet;
    const std::string p = prefix + "linear_attn.";
    matrix(p + "in_proj_qkv", d.channels(), c.hiddenSize, w.qkv);
    matrix(p + "in_proj_z", d.valueWidth(), c.hiddenSize, w.z);
    matrix(p + "in_proj_b", d.valueHeads, c.hiddenSize, w.b);
    matrix(p + "in_proj_a", d.valueHeads, c.hiddenSize, w.a);
    matrix(p + "out_proj", c.hiddenSize, d.valueWidth(), layer.o);
    // mlx keeps the convolution as [channels, taps, 1]; the taps are regrouped tap by tap, so that a
    // step over a run of channels reads each tap's weights in a row.
    if (const TensorView* conv = check.require(p + "conv1d.weight", {d.channels(), d.convKernel, 1})) {
        const std::vector<float> stored = conv->toFloats();
        w.convTaps.resize(stored.size());
        for (int ch = 0; ch < d.channels(); ++ch)
            for (int j = 0; j < d.convKernel; ++j)
                w.convTaps[std::size_t(j) * d.channels() + ch] = stored[std::size_t(ch) * d.convKernel + j];
    }
    w.negA = readVector(check, p + "A_log", d.valueHeads);
    for (float& value : w.negA)
        value = float(-std::exp(double(value)));
    w.dtBias = readVector(check, p + "dt_bias", d.valueHeads);
    w.norm = readVector(check, p + "norm.weight", d.valueDim);
}

} // namespace

std::vector<double> rotaryFrequencies(const ModelConfig& config) {
    const int half = config.rotaryDim / 2;
    std::vector<double> frequencies(static_cast<std::size_t>(half));
    const RopeScaling& s = config.ropeScaling;
    for (int i = 0; i < half; ++i) {
        double f = 1.0 / std::pow(config.ropeTheta, 2.0 * i / config.rotaryDim);
        if (s.kind == RopeScaling::Kind::Linear) {
            f /= s.factor;
        } else if (s.kind == RopeScaling::Kind::Llama3) {
            // Long wavelengths are slowed by the factor, short ones kept, and the band between blended.
            const double wavelength = 2.0 * std::numbers::pi / f;
            const double lowWavelength = s.originalMaxPositions / s.lowFreqFactor;
            const double highWavelength = s.originalMaxPositions / s.highFreqFactor;
            if (wavelength > lowWavelength) {
                f /= s.factor;
            } else if (wavelength > highWavelength) {
                const double smooth = (s.originalMaxPositions / wavelength - s.lowFreqFactor) /
                                      (s.highFreqFactor - s.lowFreqFactor);
                f = (1.0 - smooth) * f / s.factor + smooth * f;
            }
        }
        frequencies[std::size_t(i)] = f;
    }
    return frequencies;
}

runtime::TensorStore::SkippedPrefixes skippedTensors(const ModelConfig& config) {
    if (config.family == Family::Qwen35) return {"vision_tower.", "model.visual."};
    return {};
}

Status loadWeights(Model::Impl& impl) {
    const ModelConfig& c = impl.config;
    TensorChecker check(impl.tensors);
    const TreeNames names = treeNames(c, check);
    for (const auto& prefix : skippedTensors(c))
        check.ignorePrefix(prefix);

    std::vector<std::pair<WeightMatrix*, std::string>> matrices;
    const auto matrix = [&](const std::string& module, int rows, int cols, WeightMatrix& out) {
        if (readMatrix(c, check, module, rows, cols, out) && out.format == WeightMatrix::Format::Affine)
            matrices.emplace_back(&out, module);
    };
    matrix(names.model + "embed_tokens", c.vocabSize, c.hiddenSize, impl.embedding);
    impl.finalNorm = readVector(check, names.model + "norm.weight", c.hiddenSize);
    // Only the layers the folder holds are read.
    const int stored = runtime::storedLayers(impl.tensors, names.layers(), c.layers);
    if (stored < c.layers)
        check.fail("missing tensor '" + names.layer(stored) +
                   "input_layernorm.weight' (num_hidden_layers is " + std::to_string(c.layers) +
                   ", the weights hold " + std::to_string(stored) + " layers)");
    impl.layers.resize(std::size_t(stored));
    for (int i = 0; i < stored; ++i) {
        LayerWeights& layer = impl.layers[std::size_t(i)];
        const std::string prefix = names.layer(i);
        layer.kind = c.layerKind(i);
        layer.inputNorm = readVector(check, prefix + "input_layernorm.weight", c.hiddenSize);
        layer.postAttentionNorm = readVector(check, prefix + "post_attention_layernorm.weight", c.hiddenSize);
        // In the order decode reads them, which is the order they are packed in.
        if (layer.kind == LayerKind::DeltaNet)
            readDeltaNet(c, check, prefix, layer, matrix);
        else
            readAttention(c, check, prefix, layer, matrix);
        matrix(prefix + "mlp.gate_proj", c.intermediateSize, c.hiddenSize, layer.gate);
        matrix(prefix + "mlp.up_proj", c.intermediateSize, c.hiddenSize, layer.up);
        matrix(prefix + "mlp.down_proj", c.hiddenSize, c.intermediateSize, layer.down);
    }
    const bool tied = c.tieWordEmbeddings.value_or(!check.has(names.head + ".weight"));
    if (!tied) matrix(names.head, c.vocabSize, c.hiddenSize, impl.separateHead);
    impl.outputHead = tied ? &impl.embedding : &impl.separateHead;
    if (Status status = check.finish(); !status) return status;
    packMatrices(impl, matrices);
    return {};
}

} // namespace quorvel::lm
