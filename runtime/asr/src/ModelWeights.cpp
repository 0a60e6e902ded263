/*
 * Builds the recogniser's weights from a tensor store, checking names and shapes against the
 * configuration on the way. One walk, readAll, serves both public uses: readModelWeights checks,
 * and converts if it has a target, while int8Weights checks and lists the float weights that an
 * int8 file would hold as rows. The walk uses one Reader and one TensorChecker, so problems
 * collect there and come out of the closing finish. Without a target, tensors are claimed but come
 * back empty, so a claim must come before any test of whether to convert; otherwise a check and a
 * load would disagree about what the store should hold.
 */
#include "ModelWeights.h"

#include <algorithm>
#include <cmath>

namespace quorvel::asr {

using runtime::Shape;
using runtime::TensorChecker;

namespace {

// Numbered blocks of tensors: layer i's are "<prefix><i>.…".
constexpr const char* kEncoderLayers = "encoder.layers.";
constexpr const char* kDecoderLayers = "decoder.prediction.dec_rnn.lstm.";

// A dense layer's weight as stored: floats, or (in a converted file) int8 rows with a scale each.
struct StoredMatrix {
    bool int8 = false;
    std::vector<float> floats;
    std::vector<std::int8_t> codes;
    std::vector<float> scales;

    // Rows lie one after another in each vector, so joining parts end to end stacks them: three d
    // × d parts make one 3d × d matrix. The int8 flag is left to the caller, who must append parts
    // of one kind only.
    void append(StoredMatrix&& part) {
        floats.insert(floats.end(), part.floats.begin(), part.floats.end());
        codes.insert(codes.end(), part.codes.begin(), part.codes.end());
        scales.insert(scales.end(), part.scales.begin(), part.scales.end());
    }
};

// Claims tensors by name and shape; converts them to floats only when a model is being built.
class Reader {
public:
    Reader(const runtime::TensorStore& store, TensorChecker& check, bool convert,
           std::vector<Int8Weight>* int8Plan)
        : store_(store), check_(check), convert_(convert), int8Plan_(int8Plan) {}

    // An empty result means either that nothing is being converted or that the claim failed, which
    // the checker then has on record.
    std::vector<float> tensor(const std::string& name, const Shape& shape) {
        const runtime::TensorView* view = check_.require(name, shape);
        if (!convert_ || !view) return {};
        auto values = view->toFloats();
        store_.releasePages(*view); // read once: the model keeps its own form
        return values;
    }
    std::vector<float> maybe(const std::string& name, const Shape& shape, bool wanted) {
        return wanted ? tensor(name, shape) : std::vector<float>{};
    }
    // The weight "<name>.weight" of an encoder layer that the int8 encoder quantises: float, or int8
    // rows beside their scales "<name>.scales" [out].
    StoredMatrix encoderMatrix(const std::string& name, const Shape& shape, int out, int in) {
        using runtime::DType;
        const std::string weight = name + ".weight";
        const runtime::TensorView* view =
            check_.require(weight, shape, {DType::F32, DType::F16, DType::BF16, DType::I8});
        StoredMatrix m;
        if (!view) return m;
        if (view->dtype != DType::I8) {
            // Only weights stored as floats enter the plan: one that is already int8 has nothing
            // left to convert. The entry does not depend on convert_, since int8Weights runs this
            // as a check alone.
            if (int8Plan_) int8Plan_->push_back({weight, name + ".scales", out, in});
            if (convert_) m.floats = view->toFloats();
            if (convert_) store_.releasePages(*view);
            return m;
        }
        m.int8 = true;
        const runtime::TensorView* scales = check_.require(name + ".scales", {out}, {DType::F32});
        if (convert_ && scales) {
            const auto* codes = static_cast<const std::int8_t*>(view->data);
            // An int8 code is one byte, so the byte count is also the element count.
            m.codes.assign(codes, codes + view->bytes);
            m.scales = scales->toFloats();
            store_.releasePages(*view);
        }
        return m;
    }
    Linear encoderLinear(const std::string& name, int out, int in, bool bias, bool quantise) {
        auto w = encoderMatrix(name, {out, in}, out, in);
        auto b = maybe(name + ".bias", {out}, bias);
        return convert_ ? makeLinear(std::move(w), out, in, std::move(b), quantise) : Linear{};
    }
    // A 1×1 convolution stored channels-last, [out, 1, in], used as a dense layer.
    Linear pointwise(const std::string& name, int out, int in, bool bias, bool quantise) {
        auto w = encoderMatrix(name, {out, 1, in}, out, in);
        auto b = maybe(name + ".bias", {out}, bias);
        return convert_ ? makeLinear(std::move(w), out, in, std::move(b), quantise) : Linear{};
    }
    Linear linear(const std::string& name, int out, int in, bool bias) {
        auto w = tensor(name + ".weight", {out, in});
        auto b = maybe(name + ".bias", {out}, bias);
        return convert_ ? Linear(std::move(w), out, in, std::move(b), false) : Linear{};
    }
    DecoderMatrix decoderLinear(const std::string& name, int out, int in, DecoderForm form) {
        const auto w = tensor(name + ".weight", {out, in});
        auto b = tensor(name + ".bias", {out});
        return convert_ ? DecoderMatrix(w, out, in, std::move(b), form) : DecoderMatrix{};
    }
    LayerNormWeights norm(const std::string& name, int dim) {
        return {tensor(name + ".weight", {dim}), tensor(name + ".bias", {dim})};
    }
    // Int8 rows load as they are stored when the encoder runs in int8, and as their values otherwise.
    static Linear makeLinear(StoredMatrix w, int out, int in, std::vector<float> bias, bool quantise) {
        if (!w.int8) return Linear(std::move(w.floats), out, in, std::move(bias), quantise);
        if (quantise)
            return Linear(Int8Matrix::fromCodes(w.codes.data(), w.scales.data(), out, in), std::move(bias));
        std::vector<float> values(w.codes.size());
        // Codes lie row by row with in columns, so i / in is the row and picks its scale. With in
        // = 4, code 9 is in row 2 and becomes scales[2] · codes[9].
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = w.scales[i / std::size_t(in)] * float(w.codes[i]);
        return Linear(std::move(values), out, in, std::move(bias), false);
    }
    void fail(const std::string& problem) { check_.fail(problem); }
    bool converting() const { return convert_; }

private:
    const runtime::TensorStore& store_;
    TensorChecker& check_;
    bool convert_;
    std::vector<Int8Weight>* int8Plan_;
};

void readSubsampling(Reader& r, const EncoderConfig& e, bool q, SubsamplingWeights& s) {
    const int c = e.subsamplingChannels;
    const std::string p = "encoder.pre_encode.";
    // Channels-last 2-D convolutions: [out, kH, kW, in/groups].
    s.conv0 = r.tensor(p + "conv.0.weight", {c, 3, 3, 1});
    s.conv0Bias = r.tensor(p + "conv.0.bias", {c});
    // The first stage is conv0, so the loop reads one stage fewer: subsamplingStages = 3 gives two
    // depthwise and pointwise pairs.
    for (int i = 0; i + 1 < e.subsamplingStages; ++i) {
        // Each pair takes three places in the stored numbering: i = 0 reads conv.2 and conv.3, i =
        // 1 reads conv.5 and conv.6.
        const std::string dw = p + "conv." + std::to_string(2 + 3 * i),
                          pw = p + "conv." + std::to_string(3 + 3 * i);
        SubsamplingWeights::Stage st;
        st.depthwise = r.tensor(dw + ".weight", {c, 3, 3, 1});
        st.depthwiseBias = r.tensor(dw + ".bias", {c});
        st.pointwise = r.tensor(pw + ".weight", {c, 1, 1, c});
        st.pointwiseBias = r.tensor(pw + ".bias", {c});
        s.stages.push_back(std::move(st));
    }
    s.out = r.encoderLinear(p + "out", e.modelDim, c * e.subsampledFeatures(), true, q);
}

void readLayer(Reader& r, const EncoderConfig& e, int index, bool q, ConformerLayerWeights& l) {
    const int d = e.modelDim, ff = e.feedForwardDim, k = e.convKernel;
    const bool b = e.linearBiases;
    const std::string p = kEncoderLayers + std::to_string(index) + ".";
    l.normFeedForward1 = r.norm(p + "norm_feed_forward1", d);
    l.normSelfAttention = r.norm(p + "norm_self_att", d);
    l.normConv = r.norm(p + "norm_conv", d);
    l.normFeedForward2 = r.norm(p + "norm_feed_forward2", d);
    l.normOut = r.norm(p + "norm_out", d);
    l.feedForward1Up = r.encoderLinear(p + "feed_forward1.linear1", ff, d, b, q);
    l.feedForward1Down = r.encoderLinear(p + "feed_forward1.linear2", d, ff, b, q);
    l.feedForward2Up = r.encoderLinear(p + "feed_forward2.linear1", ff, d, b, q);
    l.feedForward2Down = r.encoderLinear(p + "feed_forward2.linear2", d, ff, b, q);
    // The three projections stacked: one pass over the normalised input. Rows are quantised one by
    // one, so stacking int8 rows gives what quantising the stacked floats gives.
    StoredMatrix qkv;
    std::vector<float> qkvBias;
    // The order query, key, value fixes where each lands in the stack: with d = 512 the query has
    // rows 0–511, the key 512–1023 and the value 1024–1535. The biases are joined in the same
    // order, so bias r still belongs to row r.
    for (const char* name : {"linear_q", "linear_k", "linear_v"}) {
        const std::string prefix = p + "self_attn." + name;
        auto w = r.encoderMatrix(prefix, {d, d}, d, d);
        // makeLinear takes one form for the whole stack, so int8 and float projections cannot be
        // mixed. The first projection has nothing before it to differ from.
        if (name != std::string("linear_q") && w.int8 != qkv.int8)
            r.fail("'" + prefix + ".weight' is stored as " + (w.int8 ? "int8" : "floats") + " but '" + p +
                   "self_attn.linear_q.weight' is not");
        qkv.int8 = w.int8;
        qkv.append(std::move(w));
        const auto bias = r.maybe(prefix + ".bias", {d}, b);
        qkvBias.insert(qkvBias.end(), bias.begin(), bias.end());
    }
    if (r.converting()) l.queryKeyValue = Reader::makeLinear(std::move(qkv), 3 * d, d, std::move(qkvBias), q);
    l.output = r.encoderLinear(p + "self_attn.linear_out", d, d, b, q);
    l.position = r.encoderLinear(p + "self_attn.linear_pos", d, d, false, q);
    l.biasU = r.tensor(p + "self_attn.pos_bias_u", {e.heads, e.headDim()});
    l.biasV = r.tensor(p + "self_attn.pos_bias_v", {e.heads, e.headDim()});
    l.pointwise1 = r.pointwise(p + "conv.pointwise_conv1", 2 * d, d, b, q);
    l.pointwise2 = r.pointwise(p + "conv.pointwise_conv2", d, d, b, q);
    auto depthwise = r.tensor(p + "conv.depthwise_conv.weight", {d, k, 1});
    auto depthwiseBias = r.maybe(p + "conv.depthwise_conv.bias", {d}, b);
    const auto gamma = r.tensor(p + "conv.batch_norm.weight", {d});
    const auto beta = r.tensor(p + "conv.batch_norm.bias", {d});
    const auto mean = r.tensor(p + "conv.batch_norm.running_mean", {d});
    const auto var = r.tensor(p + "conv.batch_norm.running_var", {d});
    // This follows the last claim, so a check alone has asked for every tensor of the layer by
    // now. A failed claim leaves its vector empty, and the loop below would index past its end.
    // The depthwise bias is not tested, since a model without linear biases rightly has none.
    if (!r.converting() || depthwise.empty() || gamma.empty() || beta.empty() || mean.empty() || var.empty())
        return;
    // Inference batch norm is an affine map per channel: fold it into the depthwise convolution.
    l.depthwise.resize(depthwise.size());
    l.depthwiseBias.resize(std::size_t(d));
    for (int c = 0; c < d; ++c) {
        const auto ci = std::size_t(c);
        // With s = gamma / sqrt(var + 1e-5), the norm of y + b is (y + b − mean) · s + beta, so
        // the kernel is multiplied by s and the rest becomes the new bias. The small term keeps
        // the root above zero for a channel with no variance. Leaving it aside, gamma 3, var 4,
        // mean 2, beta 1 and b 0 give s = 1.5 and a new bias of −2.
        const double scale = double(gamma[ci]) / std::sqrt(double(var[ci]) + 1e-5);
        for (int t = 0; t < k; ++t) {
            const std::size_t at = ci * std::size_t(k) + std::size_t(t);
            l.depthwise[at] = float(depthwise[at] * scale);
        }
        const double bias = depthwiseBias.empty() ? 0.0 : depthwiseBias[ci];
        l.depthwiseBias[ci] = float((bias - mean[ci]) * scale + beta[ci]);
    }
}

void readTransducer(Reader& r, const TransducerConfig& t, int layers, int encoderDim, DecoderForms forms,
                    TransducerWeights& w) {
    const int v = t.vocabSize, h = t.predHidden, j = t.jointHidden;
    w.embedding = r.tensor("decoder.prediction.embed.weight", {v + 1, h});
    for (int i = 0; i < layers; ++i) {
        const std::string p = kDecoderLayers + std::to_string(i) + ".";
        const auto wx = r.tensor(p + "Wx", {4 * h, h});
        const auto wh = r.tensor(p + "Wh", {4 * h, h});
        const auto bias = r.tensor(p + "bias", {4 * h});
        if (r.converting()) w.lstm.push_back(lstmGates(wx, wh, bias, h, forms.gates));
    }
    w.encoderProjection = r.linear("joint.enc", j, encoderDim, true);
    w.predictionProjection = r.decoderLinear("joint.pred", j, h, forms.prediction);
    const auto out = r.tensor("joint.joint_net.2.weight", {t.jointOutputs(), j});
    auto outBias = r.tensor("joint.joint_net.2.bias", {t.jointOutputs()});
    if (r.converting()) {
        // The screen is built first, with a copy of the bias; the float or compact output after it
        // moves the bias away.
        if (forms.jointScreen)
            w.outputScreen = DecoderMatrix(out, t.jointOutputs(), j, outBias, DecoderForm::Int8);
        w.output = DecoderMatrix(out, t.jointOutputs(), j, std::move(outBias), forms.joint);
    }
    // The blank is the padding row: whatever the file holds, its embedding is zero.
    if (r.converting() && w.embedding.size() == std::size_t(v + 1) * std::size_t(h))
        std::fill(w.embedding.begin() + std::ptrdiff_t(v) * h, w.embedding.end(), 0.0f);
}

} // namespace

DecoderForms decoderForms(bool compact) {
    if (!compact) return {};
    const DecoderForm bf16 = decoderFormFor(DecoderForm::BFloat16);
    // Without the int8 dot product a screen would cost more than it saves.
    const bool screen = DecoderMatrix::native(DecoderForm::Int8);
    // In field order: gates, prediction, joint, jointScreen. Where int8 runs natively, the joint
    // stays in floats behind an int8 screen; elsewhere it takes the same form as the prediction
    // projection and goes unscreened.
    return {decoderFormFor(DecoderForm::Int8), bf16, screen ? DecoderForm::Float : bf16, screen};
}

// Rounds hidden up to whole groups of kGateUnits and gives each group one panel. If a panel has 16
// rows, a group is 4 units, so 10 units need 3 panels, or 48 rows, of which 40 are used.
int lstmGateRows(int hidden) {
    return (hidden + kGateUnits - 1) / kGateUnits * DecoderMatrix::kPanel;
}

DecoderMatrix lstmGates(const std::vector<float>& inputWeights, const std::vector<float>& hiddenWeights,
                        const std::vector<float>& bias, int hidden, DecoderForm form) {
    const auto h = std::size_t(hidden), rows = std::size_t(lstmGateRows(hidden));
    // Rows that no unit fills stay zero in weights and bias, so the padding adds only zeros to the
    // product.
    std::vector<float> both(rows * 2 * h, 0.0f), merged(rows, 0.0f);
    for (std::size_t gate = 0; gate < 4; ++gate)
        for (std::size_t unit = 0; unit < h; ++unit) {
            const std::size_t from = gate * h + unit;
            // The unit's group picks the panel, the gate a block of kGateUnits rows inside it, and
            // the unit a row in that block. With 16-row panels and 10 units, gate 1 of unit 6
            // moves from row 16 to row 16 + 4 + 2 = 22.
            const std::size_t to =
                unit / kGateUnits * DecoderMatrix::kPanel + gate * kGateUnits + unit % kGateUnits;
            // Source rows are h wide and target rows 2h: input weights take the left half and
            // hidden weights the right, matching a vector of x followed by h.
            std::copy_n(inputWeights.begin() + std::ptrdiff_t(from * h), h,
                        both.begin() + std::ptrdiff_t(to * 2 * h));
            std::copy_n(hiddenWeights.begin() + std::ptrdiff_t(from * h), h,
                        both.begin() + std::ptrdiff_t(to * 2 * h + h));
            merged[to] = bias[from];
        }
    return DecoderMatrix(both, int(rows), 2 * hidden, std::move(merged), form);
}

namespace {

runtime::Status readAll(const ModelConfig& config, const runtime::TensorStore& store, bool int8Encoder,
                        ModelWeights* weights, DecoderForms decoder, std::vector<Int8Weight>* int8Plan) {
    TensorChecker check(store);
    Reader reader(store, check, weights != nullptr, int8Plan);
    ModelWeights scratch;
    ModelWeights& w = weights ? *weights : scratch;
    w.config = config;
    // Only the layers the folder holds are read; a missing one is named by its first tensor.
    const auto stored = [&](const std::string& prefix, int wanted, const char* first, const char* key) {
        // Layers count from 0, so the number held is also the index of the first one missing: with
        // 24 wanted and 17 held, the error names layer 17. The failure is only recorded, and the
        // layers that are there are still checked.
        const int count = runtime::storedLayers(store, prefix, wanted);
        if (count < wanted)
            check.fail("missing tensor '" + prefix + std::to_string(count) + "." + first + "' (" + key +
                       " is " + std::to_string(wanted) + ", the weights hold " + std::to_string(count) + ")");
        return count;
    };
    const int encoderLayers =
        stored(kEncoderLayers, config.encoder.layers, "norm_feed_forward1.weight", "n_layers");
    const int decoderLayers = stored(kDecoderLayers, config.transducer.predLayers, "Wx", "pred_rnn_layers");
    readSubsampling(reader, config.encoder, int8Encoder, w.subsampling);
    w.layers.resize(std::size_t(encoderLayers));
    for (int i = 0; i < encoderLayers; ++i)
        readLayer(reader, config.encoder, i, int8Encoder, w.layers[std::size_t(i)]);
    readTransducer(reader, config.transducer, decoderLayers, config.encoder.modelDim, decoder, w.transducer);
    // Comes last, since only after every claim is it known which tensors of the store nobody asked
    // for.
    return check.finish();
}

} // namespace

runtime::Result<ModelFolder> openModelFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    using runtime::Error;
    // With an error code these tests return false on a file system failure rather than throwing,
    // so that too ends in an Error.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Error{"model folder '" + folder.string() + "' does not exist"};
    const fs::path configPath = folder / "config.json";
    if (!fs::is_regular_file(configPath, ec)) return Error{"'" + configPath.string() + "' is missing"};
    auto config = ModelConfig::readFile(configPath.string());
    if (!config) return Error{config.error()};
    auto store = runtime::TensorStore::openFolder(folder.string());
    if (!store) return Error{store.error()};
    return ModelFolder{std::move(*config), std::move(*store)};
}

runtime::Status readModelWeights(const ModelConfig& config, const runtime::TensorStore& store,
                                 bool int8Encoder, ModelWeights* weights, DecoderForms decoder) {
    return readAll(config, store, int8Encoder, weights, decoder, nullptr);
}

runtime::Result<std::vector<Int8Weight>> int8Weights(const ModelConfig& config,
                                                     const runtime::TensorStore& store) {
    std::vector<Int8Weight> plan;
    // The target is null, so nothing is converted and asking for an int8 encoder has no effect
    // here. A partly filled plan is dropped when the check fails.
    if (auto status = readAll(config, store, true, nullptr, {}, &plan); !status)
        return runtime::Error{status.error()};
    return plan;
}

} // namespace quorvel::asr
