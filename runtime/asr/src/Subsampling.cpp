#include <algorithm>
#include <cmath>

#include "Encoder.h"
#include "FloatGemm.h"
#include "Parallel.h"
#include "VectorKernels.h"

namespace quorvel::asr {

namespace {

int halved(int n) {
    return (n - 1) / 2 + 1;
} // a 3-wide, stride-2, pad-1 convolution

// Kernels stored [channel][3×3] become [tap][channel], so a tap reads contiguous weights.
std::vector<float> tapMajor(const std::vector<float>& kernel, int channels) {
    std::vector<float> t(kernel.size());
    for (int c = 0; c < channels; ++c)
        for (int tap = 0; tap < 9; ++tap)
            t[std::size_t(tap * channels + c)] = kernel[std::size_t(c * 9 + tap)];
    return t;
}

// Rows [first, first + rows) of one level's activations, channels-last [y][x][channel]: every tap of
// the per-channel convolutions is then one contiguous multiply-add over all channels, and the
// pointwise convolution a plain matrix product over positions.
struct Strip {
    int first = 0, rows = 0, width = 0, channels = 0;
    float* values = nullptr;
    float* row(int y) const {
        return values + std::size_t(y - first) * std::size_t(width) * std::size_t(channels);
    }
};

// The subsampling runs in strips of time, each job carrying a few output steps through every
// level: the first level alone is hundreds of megabytes for a minute of audio, which as whole
// planes went to memory and back (and cost a page fault every few kilobytes). A strip of each
// level stays in the cache; neighbouring strips recompute the one row they share.
class StripRunner {
public:
    StripRunner(const SubsamplingWeights& w, const Features& features, int channels)
        : w_(w), features_(features), channels_(channels), conv0_(tapMajor(w.conv0, channels)) {
        heights_.push_back(halved(features.frames));
        widths_.push_back(halved(features.bands));
        for (const auto& stage : w.stages) {
            taps_.push_back(tapMajor(stage.depthwise, channels));
            // [in][out], so the pointwise product reads whole vectors of output channels.
            std::vector<float> t(stage.pointwise.size());
            for (int o = 0; o < channels; ++o)
                for (int i = 0; i < channels; ++i)
                    t[std::size_t(i) * std::size_t(channels) + std::size_t(o)] =
                        stage.pointwise[std::size_t(o) * std::size_t(channels) + std::size_t(i)];
            pointwise_.push_back(std::move(t));
            heights_.push_back(halved(heights_.back()));
            widths_.push_back(halved(widths_.back()));
        }
    }

    int levels() const { return int(heights_.size()); }
    int height(int level) const { return heights_[std::size_t(level)]; }
    int width(int level) const { return widths_[std::size_t(level)]; }

    // Rows [a, b) of `level` into a buffer of this thread's, valid until the next call.
    Strip produce(int level, int a, int b) const { return produce(level, a, b, scratch()); }

private:
    using Buffers = std::vector<std::vector<float>>;

    static Buffers& scratch() {
        // Per thread, reused from call to call: every element is written before it is read.
        thread_local Buffers buffers;
        return buffers;
    }

    Strip make(Buffers& buffers, std::size_t slot, int level, int a, int b) const {
        if (buffers.size() <= slot) buffers.resize(slot + 1);
        auto& v = buffers[slot];
        const std::size_t n = std::size_t(b - a) * std::size_t(width(level)) * std::size_t(channels_);
        if (v.size() < n) v.resize(n);
        return {a, b - a, width(level), channels_, v.data()};
    }

    // One row of the first convolution: 3×3, stride 2, from the single plane of features.
    void firstRow(int y, float* out) const {
        const int frames = features_.frames, bands = features_.bands;
        const float* image = features_.values.data();
        for (int x = 0; x < width(0); ++x) {
            float patch[9];
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const int iy = 2 * y + dy - 1, ix = 2 * x + dx - 1;
                    const bool inside = iy >= 0 && iy < frames && ix >= 0 && ix < bands;
                    patch[dy * 3 + dx] =
                        inside ? image[std::size_t(iy) * std::size_t(bands) + std::size_t(ix)] : 0.0f;
                }
            sumScalarTapsRectified(patch, 9, conv0_.data(), w_.conv0Bias.data(), channels_,
                                   out + std::size_t(x) * std::size_t(channels_));
        }
    }

    // Row y of a strided 3×3 per-channel convolution over `in` (which holds the rows it needs).
    void depthwiseRow(const Strip& in, int inHeight, int y, const std::vector<float>& taps, const float* bias,
                      int outWidth, float* out) const {
        const std::size_t c = std::size_t(channels_);
        for (int x = 0; x < outWidth; ++x) {
            const float* window[9];
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const int iy = 2 * y + dy - 1, ix = 2 * x + dx - 1;
                    const bool inside = iy >= 0 && iy < inHeight && ix >= 0 && ix < in.width;
                    window[dy * 3 + dx] = inside ? in.row(iy) + std::size_t(ix) * c : nullptr;
                }
            sumTaps(window, 9, taps.data(), bias, channels_, out + std::size_t(x) * c);
        }
    }

    Strip produce(int level, int a, int b, Buffers& buffers) const {
        const std::size_t slot = std::size_t(level) * 3;
        Strip out = make(buffers, slot, level, a, b);
        if (level == 0) {
            for (int y = a; y < b; ++y)
                firstRow(y, out.row(y));
            return out;
        }
        const auto& stage = w_.stages[std::size_t(level - 1)];
        const auto& taps = taps_[std::size_t(level - 1)];
        const int inHeight = height(level - 1);
        Strip depth = make(buffers, slot + 1, level, a, b);
        if (level == 1) {
            // The first convolution is cheap next to the rest: its three rows are made afresh for
            // every row here, so only three of them (not a whole strip) are ever held.
            for (int y = a; y < b; ++y) {
                const int ia = std::max(0, 2 * y - 1), ib = std::min(inHeight, 2 * y + 2);
                Strip in = make(buffers, slot + 2, 0, ia, ib);
                for (int iy = ia; iy < ib; ++iy)
                    firstRow(iy, in.row(iy));
                depthwiseRow(in, inHeight, y, taps, stage.depthwiseBias.data(), out.width, depth.row(y));
            }
        } else {
            const Strip in = produce(level - 1, std::max(0, 2 * a - 1), std::min(inHeight, 2 * b), buffers);
            for (int y = a; y < b; ++y)
                depthwiseRow(in, inHeight, y, taps, stage.depthwiseBias.data(), out.width, depth.row(y));
        }
        // Pointwise: [positions × channels(in)] · [channels(in) × channels(out)], then bias and ReLU.
        const int positions = (b - a) * out.width;
        gemmFloat(positions, channels_, channels_, depth.values, channels_,
                  pointwise_[std::size_t(level - 1)].data(), channels_, out.values, channels_);
        addBiasRectify(out.values, std::size_t(positions), stage.pointwiseBias.data(), channels_);
        return out;
    }

    const SubsamplingWeights& w_;
    const Features& features_;
    int channels_;
    std::vector<float> conv0_;
    std::vector<std::vector<float>> taps_, pointwise_;
    std::vector<int> heights_, widths_;
};

} // namespace

EncoderOutput subsample(const SubsamplingWeights& w, const EncoderConfig& config, const Features& features,
                        Workers workers) {
    const int channels = config.subsamplingChannels;
    const StripRunner runner(w, features, channels);
    const int last = runner.levels() - 1, h = runner.height(last), wd = runner.width(last),
              flat = channels * wd;
    // A few output steps per job: more would leave threads idle on short audio, fewer would
    // recompute more shared rows (one in every 2·steps + 1 of the costliest level).
    const int threads = workers.size();
    const int steps = std::clamp(h / (3 * threads), 1, 8);
    // Each time step becomes one vector, channel-major: [c·frequencies + f].
    std::vector<float> rows(std::size_t(h) * std::size_t(flat));
    forEachBlock(workers, std::size_t(h), std::size_t(steps), [&](std::size_t t0, std::size_t t1) {
        const Strip strip = runner.produce(last, int(t0), int(t1));
        for (int t = int(t0); t < int(t1); ++t)
            for (int f = 0; f < wd; ++f) {
                const float* in = strip.row(t) + std::size_t(f) * std::size_t(channels);
                float* out = rows.data() + std::size_t(t) * std::size_t(flat) + std::size_t(f);
                for (int ch = 0; ch < channels; ++ch)
                    out[std::size_t(ch) * std::size_t(wd)] = in[ch];
            }
    });
    EncoderOutput out;
    out.frames = h;
    out.dim = config.modelDim;
    out.values.resize(std::size_t(h) * std::size_t(out.dim));
    w.out.apply(rows.data(), h, out.values.data(), workers);
    return out;
}

} // namespace quorvel::asr
