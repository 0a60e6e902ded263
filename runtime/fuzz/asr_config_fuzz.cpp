// libFuzzer target: arbitrary bytes as a speech model's "config.json" (its vocabulary included)
// through ModelConfig::parse, then the weight check and load. A configuration whose weights are
// small gets a tiny in-memory folder whose tensors follow it, is loaded the way loadModel loads, and
// transcribes a fraction of a second of a tone; any other is checked against a folder holding one
// layer's first tensor, which must fail quickly, naming a tensor, and without a large allocation.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MelFrontEnd.h"
#include "ModelConfig.h"
#include "ModelWeights.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/runtime/DType.h"

using namespace quorvel;
using namespace quorvel::asr;
using runtime::DType;
using runtime::Shape;
using runtime::TensorStore;
using runtime::TensorView;

namespace {

// Floats all fixture tensors may hold together, and the work (frames × FFT size) one run may take.
constexpr std::int64_t kMaxFixtureElements = 1 << 16;
constexpr std::int64_t kMaxFrontEndWork = 1 << 22;
constexpr int kMaxFixtureLayers = 2;

void checkInvariants(const ModelConfig& c) {
    const auto& f = c.frontEnd;
    const auto& e = c.encoder;
    const auto& t = c.transducer;
    for (const int size : {f.sampleRate, f.fftSize, f.features, e.featuresIn, e.layers, e.modelDim, e.heads,
                           e.feedForwardDim, e.convKernel, e.subsamplingChannels, t.vocabSize, t.predHidden,
                           t.predLayers, t.jointHidden, t.maxSymbolsPerFrame})
        QV_FUZZ_CHECK(size > 0 && size <= (1 << 24), std::to_string(size));
    QV_FUZZ_CHECK(f.sampleRate == 16000, std::to_string(f.sampleRate));
    QV_FUZZ_CHECK((f.fftSize & (f.fftSize - 1)) == 0 && f.fftSize <= 8192, std::to_string(f.fftSize));
    QV_FUZZ_CHECK(f.windowLength >= 2 && f.windowLength <= f.fftSize && f.hopLength >= 1, "");
    // The mel filter bank is bands × bins floats, built when a recogniser is made.
    QV_FUZZ_CHECK(f.features <= f.fftSize / 2 + 1, std::to_string(f.features));
    for (const float value : {f.preemphasis, f.lowFrequency, f.highFrequency, f.logGuard, f.magnitudePower})
        QV_FUZZ_CHECK(std::isfinite(value), std::to_string(value));
    QV_FUZZ_CHECK(f.logGuard > 0 && f.magnitudePower > 0, "");
    QV_FUZZ_CHECK(e.modelDim % e.heads == 0 && e.convKernel % 2 == 1, "");
    QV_FUZZ_CHECK(e.subsamplingStages >= 1 && e.subsampledFeatures() >= 1, "");
    QV_FUZZ_CHECK(std::int64_t(e.subsamplingChannels) * e.subsampledFeatures() <= (1 << 24), "");
    QV_FUZZ_CHECK(t.maxSymbolsPerFrame <= 1000, std::to_string(t.maxSymbolsPerFrame));
    QV_FUZZ_CHECK(!t.durations.empty() && t.jointOutputs() > t.vocabSize, "");
    for (const int d : t.durations)
        QV_FUZZ_CHECK(d >= 0, std::to_string(d));
    QV_FUZZ_CHECK(t.vocabulary.size() == std::size_t(t.vocabSize), "");
}

// Every tensor the loader asks for, named and shaped as the configuration implies.
class FixtureBuilder {
public:
    explicit FixtureBuilder(const ModelConfig& config) : c_(config) {}

    void build() {
        const auto& e = c_.encoder;
        const auto& t = c_.transducer;
        const std::int64_t ch = e.subsamplingChannels, d = e.modelDim, ff = e.feedForwardDim;
        const std::int64_t h = t.predHidden, j = t.jointHidden;
        const bool b = e.linearBiases;
        const std::string pre = "encoder.pre_encode.";
        tensor(pre + "conv.0.weight", {ch, 3, 3, 1});
        tensor(pre + "conv.0.bias", {ch});
        for (int i = 0; i + 1 < e.subsamplingStages; ++i) {
            const std::string dw = pre + "conv." + std::to_string(2 + 3 * i),
                              pw = pre + "conv." + std::to_string(3 + 3 * i);
            tensor(dw + ".weight", {ch, 3, 3, 1});
            tensor(dw + ".bias", {ch});
            tensor(pw + ".weight", {ch, 1, 1, ch});
            tensor(pw + ".bias", {ch});
        }
        linear(pre + "out", d, ch * e.subsampledFeatures(), true);
        for (int layer = 0; layer < e.layers; ++layer) {
            const std::string p = "encoder.layers." + std::to_string(layer) + ".";
            for (const char* norm :
                 {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"})
                linear(p + norm, d, 0, true);
            for (const char* ffn : {"feed_forward1", "feed_forward2"}) {
                linear(p + ffn + ".linear1", ff, d, b);
                linear(p + ffn + ".linear2", d, ff, b);
            }
            for (const char* name : {"linear_q", "linear_k", "linear_v", "linear_out"})
                linear(p + "self_attn." + name, d, d, b);
            linear(p + "self_attn.linear_pos", d, d, false);
            tensor(p + "self_attn.pos_bias_u", {e.heads, e.headDim()});
            tensor(p + "self_attn.pos_bias_v", {e.heads, e.headDim()});
            tensor(p + "conv.pointwise_conv1.weight", {2 * d, 1, d});
            if (b) tensor(p + "conv.pointwise_conv1.bias", {2 * d});
            tensor(p + "conv.pointwise_conv2.weight", {d, 1, d});
            if (b) tensor(p + "conv.pointwise_conv2.bias", {d});
            tensor(p + "conv.depthwise_conv.weight", {d, e.convKernel, 1});
            if (b) tensor(p + "conv.depthwise_conv.bias", {d});
            for (const char* part : {"weight", "bias", "running_mean"})
                tensor(p + "conv.batch_norm." + part, {d});
            tensor(p + "conv.batch_norm.running_var", {d}, 1.0f);
        }
        tensor("decoder.prediction.embed.weight", {t.vocabSize + 1, h});
        for (int layer = 0; layer < t.predLayers; ++layer) {
            const std::string p = "decoder.prediction.dec_rnn.lstm." + std::to_string(layer) + ".";
            tensor(p + "Wx", {4 * h, h});
            tensor(p + "Wh", {4 * h, h});
            tensor(p + "bias", {4 * h});
        }
        linear("joint.enc", j, d, true);
        linear("joint.pred", j, h, true);
        linear("joint.joint_net.2", t.jointOutputs(), j, true);
    }

    // Elements the fixture would hold, counted before anything is allocated (and saturating).
    std::int64_t elements() const { return elements_; }
    void countOnly() { counting_ = true; }

    std::vector<TensorView> views() { return std::move(views_); }
    std::shared_ptr<const void> keep() const { return keep_; }

private:
    // Weight [out, in] (a vector [out] when in is 0) and, when asked, bias [out].
    void linear(const std::string& module, std::int64_t out, std::int64_t in, bool bias) {
        tensor(module + ".weight", in ? Shape{out, in} : Shape{out}, in ? 0.0f : 1.0f);
        if (bias) tensor(module + ".bias", {out});
    }

    // Values spread over ±0.3 around `centre`, different in every tensor, so no product is trivial.
    void tensor(const std::string& name, const Shape& shape, float centre = 0.0f) {
        std::int64_t count = 1;
        for (const auto dim : shape)
            count = std::min<std::int64_t>(count * dim, kMaxFixtureElements + 1);
        elements_ = std::min<std::int64_t>(elements_ + count, kMaxFixtureElements + 1);
        if (counting_) return;
        keep_->emplace_back(std::size_t(count));
        auto& values = keep_->back();
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = centre + 0.3f * std::sin(float(i * 7 + views_.size() * 13) * 0.37f);
        TensorView view;
        view.name = name;
        view.dtype = DType::F32;
        view.shape = shape;
        view.data = values.data();
        view.bytes = values.size() * sizeof(float);
        views_.push_back(std::move(view));
    }

    const ModelConfig& c_;
    bool counting_ = false;
    std::int64_t elements_ = 0;
    std::vector<TensorView> views_;
    // A list, so that the values of earlier tensors stay where their views point.
    std::shared_ptr<std::list<std::vector<float>>> keep_ = std::make_shared<std::list<std::vector<float>>>();
};

bool fits(const ModelConfig& config) {
    if (config.encoder.layers > kMaxFixtureLayers || config.transducer.predLayers > kMaxFixtureLayers ||
        config.encoder.subsamplingStages > 6)
        return false;
    FixtureBuilder counter(config);
    counter.countOnly();
    counter.build();
    return counter.elements() <= kMaxFixtureElements;
}

// A quarter of a second of a 440 Hz tone at the model's rate, capped so one run stays short.
std::vector<float> tone(const FrontEndConfig& f) {
    const std::int64_t samples =
        std::min<std::int64_t>(f.sampleRate / 4, kMaxFrontEndWork / f.fftSize * f.hopLength);
    std::vector<float> out(std::size_t(std::max<std::int64_t>(samples, 0)));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / f.sampleRate));
    return out;
}

void transcribe(const ModelConfig& config, std::shared_ptr<const ModelWeights> weights) {
    RecogniserConfig options;
    options.threads = 1;
    Recogniser recogniser(std::move(weights), options);
    DecoderState state = recogniser.makeDecoderState();
    const auto samples = tone(config.frontEnd);
    const auto result = recogniser.transcribe(samples, state);
    QV_FUZZ_CHECK(result.ok(), result.error());
    for (const auto& token : result->tokens) {
        QV_FUZZ_CHECK(token.id >= 0 && token.id < config.transducer.vocabSize, std::to_string(token.id));
        QV_FUZZ_CHECK(std::isfinite(token.start) && token.start >= 0 && std::isfinite(token.duration), "");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto config = ModelConfig::parse(text);
    if (!config) {
        QV_FUZZ_CHECK(!config.error().empty(), "an error without a message");
        return 0;
    }
    checkInvariants(*config);

    if (!fits(*config)) {
        // The folder holds what a damaged or hostile download might: the start of a model only.
        const float value = 0.0f;
        TensorView view;
        view.name = "encoder.layers.0.norm_out.weight";
        view.shape = {1};
        view.data = &value;
        view.bytes = sizeof value;
        auto store = TensorStore::fromViews({view}, nullptr);
        QV_FUZZ_CHECK(store.ok(), store.error());
        const auto status = readModelWeights(*config, *store, false, nullptr);
        QV_FUZZ_CHECK(!status.ok() && status.error().find("tensor") != std::string::npos, status.error());
        return 0;
    }

    FixtureBuilder builder(*config);
    builder.build();
    auto store = TensorStore::fromViews(builder.views(), builder.keep());
    QV_FUZZ_CHECK(store.ok(), store.error());
    // As loadModel: every name and shape first, then the conversion (int8 encoder, compact decoder).
    const auto check = readModelWeights(*config, *store, false, nullptr);
    QV_FUZZ_CHECK(check.ok(), check.error());
    auto weights = std::make_shared<ModelWeights>();
    const auto load = readModelWeights(*config, *store, true, weights.get(), decoderForms(true));
    QV_FUZZ_CHECK(load.ok(), load.error());
    transcribe(*config, std::move(weights));
    return 0;
}
