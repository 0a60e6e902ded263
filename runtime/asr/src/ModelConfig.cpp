#include "ModelConfig.h"
#include "quorvel/runtime/ConfigFields.h"
#include "quorvel/runtime/Files.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace quorvel::asr {

using nlohmann::json;
using runtime::Error;

namespace {

// Thrown only inside this file and turned into an error value by parse().
struct ConfigError {
    std::string message;
};

// The shared reader of config.json fields, stopping at its first problem.
std::string path(const std::string& section, const std::string& key) {
    return section + "." + key;
}

template <class Read> auto checked(const json& root, Read read) {
    runtime::ConfigFields fields{root, {}};
    auto value = read(fields);
    if (!fields.problem.empty()) throw ConfigError{fields.problem};
    return value;
}

const json* find(const json& root, const std::string& section, const std::string& key) {
    return runtime::ConfigFields{root, {}}.find(path(section, key));
}

const json& require(const json& root, const std::string& section, const std::string& key) {
    return *checked(root, [&](runtime::ConfigFields& f) { return f.required(path(section, key)); });
}

double number(const json& root, const std::string& section, const std::string& key,
              std::optional<double> fallback) {
    return checked(root, [&](runtime::ConfigFields& f) { return f.number(path(section, key), fallback); });
}

float real(const json& root, const std::string& section, const std::string& key, double fallback) {
    return checked(root, [&](runtime::ConfigFields& f) { return f.real(path(section, key), fallback); });
}

// The widths made of two settings: rows the encoder allocates per frame before any weight is read.
constexpr int kMaxSize = 1000000;

int positive(const json& root, const std::string& section, const std::string& key,
             std::optional<int> fallback = std::nullopt) {
    return checked(root, [&](runtime::ConfigFields& f) { return f.positive(path(section, key), fallback); });
}

bool flag(const json& root, const std::string& section, const std::string& key, bool fallback) {
    return checked(root, [&](runtime::ConfigFields& f) { return f.flag(path(section, key), fallback); });
}

// Settings we only run one way: anything else is refused rather than silently computed wrongly.
void expect(const json& root, const std::string& section, const std::string& key, const std::string& wanted,
            bool absentIsWanted) {
    checked(root, [&](runtime::ConfigFields& f) {
        f.expect(path(section, key), wanted, absentIsWanted);
        return 0;
    });
}

// Half a second at 16 kHz, far above any speech model's frame.
constexpr int kMaxFftSize = 8192;

FrontEndConfig parseFrontEnd(const json& root) {
    const std::string s = "preprocessor";
    FrontEndConfig c;
    c.sampleRate = positive(root, s, "sample_rate");
    // Callers hand us 16 kHz audio: a model trained at any other rate would hear it wrongly.
    if (c.sampleRate != 16000)
        throw ConfigError{"config.json: preprocessor.sample_rate " + std::to_string(c.sampleRate) +
                          " is not supported (only 16000)"};
    c.fftSize = positive(root, s, "n_fft");
    // In samples; bounded before the conversion, which is undefined for values past int.
    const auto samples = [&](const char* key) {
        const double length = number(root, s, key, std::nullopt) * c.sampleRate;
        return length >= 0 && length <= c.fftSize ? int(length) : -1;
    };
    c.windowLength = samples("window_size");
    c.hopLength = samples("window_stride");
    c.features = positive(root, s, "features");
    // An absent key takes the framework's default; an explicit null switches pre-emphasis off.
    const json* preemph = find(root, s, "preemph");
    c.preemphasis = preemph && preemph->is_null() ? 0.0f : real(root, s, "preemph", 0.97);
    c.lowFrequency = real(root, s, "lowfreq", 0.0);
    c.highFrequency = real(root, s, "highfreq", c.sampleRate / 2.0);
    // The guard may also be named by the float type's constants.
    const json* guard = find(root, s, "log_zero_guard_value");
    if (guard && guard->is_string()) {
        const std::string name = guard->get<std::string>();
        if (name != "tiny" && name != "eps")
            throw ConfigError{"config.json: preprocessor.log_zero_guard_value \"" + name +
                              "\" is not supported"};
        c.logGuard =
            name == "tiny" ? std::numeric_limits<float>::min() : std::numeric_limits<float>::epsilon();
    } else {
        c.logGuard = real(root, s, "log_zero_guard_value", std::ldexp(1.0, -24));
    }
    // Silence has zero power: a guard of zero or below would take its log to -inf or NaN.
    if (!(c.logGuard > 0))
        throw ConfigError{"config.json: preprocessor.log_zero_guard_value must be greater than zero"};
    c.magnitudePower = real(root, s, "mag_power", 2.0);
    if (!(c.magnitudePower > 0))
        throw ConfigError{"config.json: preprocessor.mag_power must be greater than zero"};
    c.logarithm = flag(root, s, "log", true);
    if (c.windowLength < 2 || c.hopLength < 1 || c.windowLength > c.fftSize)
        throw ConfigError{"config.json: the window (" + std::to_string(c.windowLength) +
                          " samples) must fit in n_fft (" + std::to_string(c.fftSize) +
                          ") and the stride must be at least one sample"};
    // The mel filter bank is bands × bins floats: bounded here, as no weight depends on it.
    if ((c.fftSize & (c.fftSize - 1)) || c.fftSize > kMaxFftSize)
        throw ConfigError{"config.json: n_fft must be a power of two of at most " +
                          std::to_string(kMaxFftSize)};
    if (c.features > c.fftSize / 2 + 1)
        throw ConfigError{"config.json: preprocessor.features (" + std::to_string(c.features) +
                          " mel bands) must not exceed the n_fft/2 + 1 frequency bins"};
    if (!(c.lowFrequency >= 0 && c.highFrequency > c.lowFrequency && c.highFrequency <= c.sampleRate / 2.0f))
        throw ConfigError{"config.json: lowfreq and highfreq must lie in 0 … sample_rate/2"};
    expect(root, s, "window", "hann", true);
    expect(root, s, "normalize", "per_feature", false);
    expect(root, s, "mel_norm", "slaney", true);
    expect(root, s, "log_zero_guard_type", "add", true);
    if (positive(root, s, "frame_splicing", 1) != 1)
        throw ConfigError{"config.json: frame_splicing must be 1"};
    if (flag(root, s, "exact_pad", false))
        throw ConfigError{"config.json: preprocessor.exact_pad is not supported"};
    return c;
}

EncoderConfig parseEncoder(const json& root) {
    const std::string s = "encoder";
    EncoderConfig c;
    c.featuresIn = positive(root, s, "feat_in");
    c.layers = positive(root, s, "n_layers");
    c.modelDim = positive(root, s, "d_model");
    c.heads = positive(root, s, "n_heads");
    const std::int64_t feedForward = std::int64_t(c.modelDim) * positive(root, s, "ff_expansion_factor");
    if (feedForward > kMaxSize)
        throw ConfigError{"config.json: encoder.d_model × ff_expansion_factor must be at most " +
                          std::to_string(kMaxSize)};
    c.feedForwardDim = int(feedForward);
    c.convKernel = positive(root, s, "conv_kernel_size");
    const int factor = positive(root, s, "subsampling_factor");
    c.subsamplingChannels = positive(root, s, "subsampling_conv_channels");
    c.inputScaling = flag(root, s, "xscaling", true);
    c.linearBiases = flag(root, s, "use_bias", true);
    if (c.modelDim % c.heads) throw ConfigError{"config.json: d_model must be a multiple of n_heads"};
    if (c.convKernel % 2 == 0) throw ConfigError{"config.json: conv_kernel_size must be odd"};
    if (factor < 2 || (factor & (factor - 1)))
        throw ConfigError{"config.json: subsampling_factor must be a power of two"};
    c.subsamplingStages = 0;
    for (int f = factor; f > 1; f /= 2)
        ++c.subsamplingStages;
    // The subsampling's output row: every channel of every frequency left.
    if (std::int64_t(c.subsamplingChannels) * c.subsampledFeatures() > kMaxSize)
        throw ConfigError{
            "config.json: encoder.subsampling_conv_channels × the subsampled feat_in must be at most " +
            std::to_string(kMaxSize)};
    expect(root, s, "subsampling", "dw_striding", false);
    expect(root, s, "self_attention_model", "rel_pos", false);
    expect(root, s, "conv_norm_type", "batch_norm", true);
    if (flag(root, s, "causal_downsampling", false))
        throw ConfigError{"config.json: encoder.causal_downsampling is not supported"};
    if (!flag(root, s, "untie_biases", true))
        throw ConfigError{"config.json: encoder.untie_biases must be true"};
    if (const json* ctx = find(root, s, "att_context_size");
        ctx && ctx->is_array() && ctx->size() == 2 && ((*ctx)[0] != -1 || (*ctx)[1] != -1))
        throw ConfigError{"config.json: only full attention (att_context_size [-1, -1]) is supported"};
    return c;
}

constexpr int kMaxSymbolsPerFrame = 1000;

TransducerConfig parseTransducer(const json& root) {
    TransducerConfig c;
    c.vocabSize = positive(root, "decoder", "vocab_size");
    c.predHidden = positive(root, "decoder", "prednet.pred_hidden");
    c.predLayers = positive(root, "decoder", "prednet.pred_rnn_layers");
    c.jointHidden = positive(root, "joint", "jointnet.joint_hidden");
    if (!flag(root, "decoder", "blank_as_pad", true))
        throw ConfigError{"config.json: decoder.blank_as_pad must be true"};
    expect(root, "joint", "jointnet.activation", "relu", false);
    if (positive(root, "joint", "num_classes") != c.vocabSize)
        throw ConfigError{"config.json: joint.num_classes differs from decoder.vocab_size"};

    const json* durations = find(root, "decoding", "durations");
    if (!durations || !durations->is_array()) durations = find(root, "model_defaults", "tdt_durations");
    if (!durations || !durations->is_array() || durations->empty())
        throw ConfigError{"config.json lacks \"decoding.durations\" (a token-and-duration model is needed)"};
    c.durations.clear();
    for (const auto& d : *durations) {
        // Read wide: get<int> would wrap 2^32 + 5 round to 5.
        if (!d.is_number_integer() || d.get<std::int64_t>() < 0 || d.get<std::int64_t>() > 1000)
            throw ConfigError{"config.json: the durations must be whole numbers of frames"};
        c.durations.push_back(int(d.get<std::int64_t>()));
    }
    if (const json* extra = find(root, "joint", "num_extra_outputs");
        extra && extra->is_number_integer() && extra->get<std::int64_t>() != std::int64_t(c.durations.size()))
        throw ConfigError{"config.json: joint.num_extra_outputs differs from the number of durations"};
    c.maxSymbolsPerFrame = positive(root, "decoding", "greedy.max_symbols", 10);
    // Each symbol is a step of the prediction network: a model that never lets a frame go would
    // otherwise run a million steps per frame.
    if (c.maxSymbolsPerFrame > kMaxSymbolsPerFrame)
        throw ConfigError{"config.json: decoding.greedy.max_symbols must be at most " +
                          std::to_string(kMaxSymbolsPerFrame)};

    const json& vocabulary = require(root, "joint", "vocabulary");
    if (!vocabulary.is_array() || int(vocabulary.size()) != c.vocabSize)
        throw ConfigError{"config.json: joint.vocabulary must list decoder.vocab_size pieces"};
    for (const auto& piece : vocabulary) {
        if (!piece.is_string()) throw ConfigError{"config.json: joint.vocabulary holds a non-string"};
        c.vocabulary.push_back(piece.get<std::string>());
    }
    return c;
}

} // namespace

int EncoderConfig::subsampledFeatures() const {
    int f = featuresIn;
    for (int i = 0; i < subsamplingStages; ++i)
        f = (f - 1) / 2 + 1;
    return f;
}

runtime::Result<ModelConfig> ModelConfig::parse(const std::string& jsonText) {
    const json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return Error{"config.json is not a JSON object"};
    try {
        ModelConfig config;
        config.frontEnd = parseFrontEnd(root);
        config.encoder = parseEncoder(root);
        config.transducer = parseTransducer(root);
        if (config.encoder.featuresIn != config.frontEnd.features)
            return Error{"config.json: encoder.feat_in differs from preprocessor.features"};
        return config;
    } catch (const ConfigError& e) {
        return Error{e.message};
    } catch (const json::exception& e) {
        return Error{std::string("config.json: ") + e.what()};
    }
}

runtime::Result<ModelConfig> ModelConfig::readFile(const std::string& path) {
    const auto text = runtime::readWholeFile(path);
    if (!text) return Error{"cannot read '" + path + "'"};
    return parse(*text);
}

} // namespace quorvel::asr
