// A speech model shaped like the 0.6B token-and-duration transducer (24 conformer blocks of width 1024,
// 8192 pieces) with random weights built in memory (int8 encoder), and audio that keeps it busy like
// speech; for the benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Encoder.h"
#include "ModelWeights.h"
#include "Transducer.h"
#include "quorvel/asr/Recogniser.h"

namespace quorvel::bench {

using namespace quorvel::asr;

// Each user seeds a sequence of its own, so the audio does not depend on how many values the model
// drew. The seed must not be zero, where xorshift would stay.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    float uniform() { // −1 … 1, xorshift: the weights only need to be varied, not good random numbers
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        // The top 24 bits, which a float holds exactly, give 0 to just under 2 before the 1 is
        // taken off: 12582912 / 8388608 − 1 = 0.5.
        return float(state_ >> 40) / float(1 << 23) - 1.0f;
    }
    std::vector<float> values(std::size_t n, float scale) {
        std::vector<float> v(n);
        for (auto& x : v)
            x = uniform() * scale;
        return v;
    }

private:
    std::uint64_t state_;
};

// Uniform values within ±s have variance s² / 3, so s = √(3 / in) makes it 1 / in, and a sum over
// that many inputs of unit variance keeps about unit variance. With 1024 inputs s is about 0.054.
inline Linear linear(Random& r, int out, int in, bool bias, bool quantise) {
    return Linear(r.values(std::size_t(out) * std::size_t(in), std::sqrt(3.0f / float(in))), out, in,
                  bias ? r.values(std::size_t(out), 0.1f) : std::vector<float>{}, quantise);
}

inline LayerNormWeights norm(int d) {
    return {std::vector<float>(std::size_t(d), 1.0f), std::vector<float>(std::size_t(d), 0.0f)};
}

inline Model randomModel() {
    auto m = std::make_shared<ModelWeights>();
    ModelConfig& c = m->config; // the defaults are the 0.6B model's settings
    for (int i = 0; i < c.transducer.vocabSize; ++i)
        c.transducer.vocabulary.push_back("\xE2\x96\x81w" + std::to_string(i));
    const auto& e = c.encoder;
    const int d = e.modelDim, ch = e.subsamplingChannels;
    Random r(42);
    m->subsampling.conv0 = r.values(std::size_t(ch) * 9, 0.5f);
    m->subsampling.conv0Bias = r.values(std::size_t(ch), 0.1f);
    // conv0 was the first stage, so counting starts at 1. Each later stage has nine weights a
    // channel, then a ch × ch matrix that mixes the channels, both with biases.
    for (int s = 1; s < e.subsamplingStages; ++s)
        m->subsampling.stages.push_back({r.values(std::size_t(ch) * 9, 0.5f), r.values(std::size_t(ch), 0.1f),
                                         r.values(std::size_t(ch) * std::size_t(ch), 0.1f),
                                         r.values(std::size_t(ch), 0.1f)});
    m->subsampling.out = linear(r, d, ch * e.subsampledFeatures(), true, true);
    for (int l = 0; l < e.layers; ++l) {
        ConformerLayerWeights w;
        w.normFeedForward1 = w.normSelfAttention = w.normConv = w.normFeedForward2 = w.normOut = norm(d);
        w.feedForward1Up = linear(r, e.feedForwardDim, d, false, true);
        w.feedForward1Down = linear(r, d, e.feedForwardDim, false, true);
        w.feedForward2Up = linear(r, e.feedForwardDim, d, false, true);
        w.feedForward2Down = linear(r, d, e.feedForwardDim, false, true);
        w.queryKeyValue = linear(r, 3 * d, d, false, true);
        w.output = linear(r, d, d, false, true);
        w.position = linear(r, d, d, false, true);
        w.biasU = r.values(std::size_t(d), 0.1f);
        w.biasV = r.values(std::size_t(d), 0.1f);
        // Twice the width, for a gate that halves it again before pointwise2, which takes d
        // inputs.
        w.pointwise1 = linear(r, 2 * d, d, false, true);
        w.pointwise2 = linear(r, d, d, false, true);
        w.depthwise = r.values(std::size_t(d) * std::size_t(e.convKernel), 0.3f);
        w.depthwiseBias = r.values(std::size_t(d), 0.1f);
        m->layers.push_back(std::move(w));
    }
    const auto& t = c.transducer;
    const int h = t.predHidden;
    // Takes the matrix forms that the default load settings select, so that the benchmark times
    // the decoder with those.
    const DecoderForms decoder = decoderForms(defaultLoadParams().compactDecoder);
    m->transducer.embedding = r.values(std::size_t(t.vocabSize + 1) * std::size_t(h), 0.5f);
    // The four gates of h rows each are stacked, hence 4 × h; one matrix is for the layer's input
    // and the other for its previous state, both h wide.
    for (int l = 0; l < t.predLayers; ++l)
        m->transducer.lstm.push_back(lstmGates(r.values(std::size_t(4 * h) * std::size_t(h), 0.05f),
                                               r.values(std::size_t(4 * h) * std::size_t(h), 0.05f),
                                               r.values(std::size_t(4 * h), 0.1f), h, decoder.gates));
    m->transducer.encoderProjection = linear(r, t.jointHidden, d, true, false);
    m->transducer.predictionProjection =
        DecoderMatrix(r.values(std::size_t(t.jointHidden) * std::size_t(h), std::sqrt(3.0f / float(h))),
                      t.jointHidden, h, r.values(std::size_t(t.jointHidden), 0.1f), decoder.prediction);
    // Favour the blank with a one-frame step, as trained models do between words.
    std::vector<float> bias = r.values(std::size_t(t.jointOutputs()), 0.5f);
    // The random biases lie within ±0.5, so the blank's ends between 1.5 and 2.5, ahead of each
    // piece's. The step scores follow the blank, starting with zero frames, so blank + 2 is the
    // one-frame step, at 3.5 to 4.5.
    bias[std::size_t(t.blank())] += 2.0f;
    bias[std::size_t(t.blank() + 2)] += 4.0f;
    const auto output = r.values(std::size_t(t.jointOutputs()) * std::size_t(t.jointHidden), 0.05f);
    // The screen is an int8 form of the same output matrix. It must be built before the full one,
    // which moves bias away.
    if (decoder.jointScreen)
        m->transducer.outputScreen =
            DecoderMatrix(output, t.jointOutputs(), t.jointHidden, bias, DecoderForm::Int8);
    m->transducer.output =
        DecoderMatrix(output, t.jointOutputs(), t.jointHidden, std::move(bias), decoder.joint);
    return m;
}

inline std::vector<float> speechLikeAudio(double seconds) {
    std::vector<float> a(std::size_t(seconds * 16000));
    Random r(7);
    // A tone near 153 Hz (0.06 × 16000 / 2π) whose phase swings by ±3 radians about 0.76 times a
    // second, plus a little noise. The sum stays within ±0.22.
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = 0.2f * std::sin(float(i) * 0.06f + 3.0f * std::sin(float(i) * 3e-4f)) + 0.02f * r.uniform();
    return a;
}

} // namespace quorvel::bench
