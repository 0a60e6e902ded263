// A DeltaNet layer over the rows of a prompt pass, and the DeltaNet states taken back to a row of the
// pass after a checkpoint. The four input products and the output product run as the other layers'
// do; the convolution runs down the rows channel by channel, the recurrence row by row for each value
// head, the heads (and channels) spread over the pool.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "BufferCache.h"
#include "DeltaNetOps.h"
#include "DeltaRule.h"
#include "KVCacheState.h"
#include "ModelImpl.h"
#include "PackedRows.h"

namespace quorvel::lm {

namespace {

// Input row `s` of a pass as the convolution sees it: rows before the pass (s < 0) from the window,
// which holds the last kernel − 1 inputs, oldest first.
const float* convolutionInput(const float* window, const float* inputs, std::size_t channels, int kernel,
                              int s) {
    return s >= 0 ? inputs + std::size_t(s) * channels : window + std::size_t(kernel - 1 + s) * channels;
}

// sums[c] += a[c] · b[c], eight at a time in vectors of the compiler's: the product rounded before the
// sum (no fused multiply-add), as the convolution of a decoded token has it.
void addProducts(float* sums, const float* a, const float* b, std::size_t n) {
    using Eight = float __attribute__((vector_size(32)));
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        Eight s, x, y;
        std::memcpy(&s, sums + c, sizeof s);
        std::memcpy(&x, a + c, sizeof x);
        std::memcpy(&y, b + c, sizeof y);
        s += x * y;
        std::memcpy(sums + c, &s, sizeof s);
    }
    for (; c < n; ++c)
        sums[c] += a[c] * b[c];
}

// Row t of the pass's convolution (inputs: the pass's rows of `channels`), then the activation: the
// taps summed in the order deltanet::convolve sums them, so a row gets the floats decoding it gives.
void convolveRow(const float* taps, int kernel, int channels, const float* window, const float* inputs, int t,
                 float* out, kernels::Isa isa) {
    const std::size_t stride = std::size_t(channels);
    std::fill(out, out + stride, 0.0f);
    for (int j = 0; j < kernel; ++j) {
        addProducts(out, taps + std::size_t(j) * stride,
                    convolutionInput(window, inputs, stride, kernel, t - (kernel - 1) + j), stride);
    }
    kernels::silu(out, out, stride, isa);
}

// The window after the pass's m rows: its last kernel − 1 inputs, from the old window where the pass
// has fewer rows. Each row moves to an earlier or the same place, so going up from the oldest reads
// every row before it is overwritten.
void moveWindow(float* window, int kernel, int channels, const float* inputs, int m) {
    const std::size_t stride = std::size_t(channels);
    for (int j = 0; j + 1 < kernel; ++j) {
        const float* from = convolutionInput(window, inputs, stride, kernel, m - (kernel - 1) + j);
        float* to = window + std::size_t(j) * stride;
        if (from != to) std::copy(from, from + stride, to);
    }
}

} // namespace

void Model::Impl::deltaNetRows(int l, const Rows& rows, const float* normed, float* out,
                               bool recorded) const {
    const ModelConfig& c = config;
    const DeltaNetShape& d = c.deltaNet;
    const DeltaNetWeights& W = layers[std::size_t(l)].deltaNet;
    DeltaNetState& state = rows.store.deltaNet(l);
    const int m = rows.count;
    const std::size_t channels = std::size_t(d.channels()), keyWidth = std::size_t(d.keyWidth());
    const std::size_t valueWidth = std::size_t(d.valueWidth()), valueHeads = std::size_t(d.valueHeads);
    const std::size_t n = std::size_t(m);
    auto inputs = buffers::take(n * channels);
    auto convolved = buffers::take(n * channels);
    auto z = buffers::take(n * valueWidth);
    auto b = buffers::take(n * valueHeads);
    auto a = buffers::take(n * valueHeads);
    auto queries = buffers::take(n * keyWidth);
    auto keys = buffers::take(n * keyWidth);
    auto decays = buffers::take(n * valueHeads);
    auto betas = buffers::take(n * valueHeads);
    auto heads = buffers::take(n * valueWidth);
    auto mixed = buffers::take(n * valueWidth);

    stepThenLinear(m, rows.stepWork, rows.inputStep, {&W.qkv, &W.z, &W.b, &W.a}, normed,
                   {inputs.data(), z.data(), b.data(), a.data()}, rows.rounded);
    if (recorded) state.inputs.assign(inputs.begin(), inputs.end());

    // Row t's convolution reads the inputs of rows t − kernel + 1 … t, those before the pass from the
    // window: the rows are independent, so each is convolved, then normalised, by the thread that
    // takes it. The window moves on once all are done.
    const float queryScale = float(1.0 / std::sqrt(double(d.keyDim)));
    perToken(m, n * (channels * std::size_t(d.convKernel) + 2 * keyWidth + valueHeads), [&](int t) {
        const std::size_t row = std::size_t(t);
        convolveRow(W.convTaps.data(), d.convKernel, d.channels(), state.window.data(), inputs.data(), t,
                    convolved.data() + row * channels, isa);
        for (int h = 0; h < d.keyHeads; ++h) {
            const std::size_t at = std::size_t(h) * d.keyDim;
            deltanet::l2Normalize(convolved.data() + row * channels + at, d.keyDim, queryScale,
                                  queries.data() + row * keyWidth + at);
            deltanet::l2Normalize(convolved.data() + row * channels + keyWidth + at, d.keyDim, 1.0f,
                                  keys.data() + row * keyWidth + at);
        }
        for (std::size_t j = 0; j < valueHeads; ++j) {
            const std::size_t at = row * valueHeads + j;
            deltanet::gates(a[at], b[at], W.negA[j], W.dtBias[j], decays[at], betas[at]);
        }
    });
    moveWindow(state.window.data(), d.convKernel, d.channels(), inputs.data(), m);

    const std::size_t headFloats = std::size_t(d.keyDim) * d.valueDim;
    const int perKey = d.valueHeads / d.keyHeads;
    parallel(n * valueHeads * headFloats * 4, valueHeads, [&](std::size_t h0, std::size_t h1) {
        for (std::size_t h = h0; h < h1; ++h) {
            const std::size_t key = (h / std::size_t(perKey)) * std::size_t(d.keyDim);
            kernels::DeltaRows in;
            in.keys = keys.data() + key;
            in.queries = queries.data() + key;
            in.values = convolved.data() + 2 * keyWidth + h * std::size_t(d.valueDim);
            in.decays = decays.data() + h;
            in.betas = betas.data() + h;
            in.keyStride = keyWidth;
            in.valueStride = channels;
            in.gateStride = valueHeads;
            kernels::deltaRule(state.from(int(h), headFloats), state.to(int(h), headFloats, recorded),
                               d.keyDim, d.valueDim, m, in, heads.data() + h * std::size_t(d.valueDim),
                               valueWidth, isa);
        }
    });

    // The gated norm runs with the output product that reads its rows.
    stepThenLinear(
        m, n * valueWidth,
        [&](int t) {
            for (int h = 0; h < d.valueHeads; ++h) {
                const std::size_t at = std::size_t(t) * valueWidth + std::size_t(h) * d.valueDim;
                deltanet::gatedNorm(heads.data() + at, z.data() + at, W.norm.data(), d.valueDim, c.rmsNormEps,
                                    mixed.data() + at);
            }
        },
        {&layers[std::size_t(l)].o}, mixed.data(), {out}, rows.rounded);

    // What a rewind replays: the recurrence's inputs of every row.
    if (recorded) {
        state.keys.assign(keys.begin(), keys.end());
        state.values.resize(n * valueWidth);
        for (std::size_t t = 0; t < n; ++t)
            std::copy_n(convolved.begin() + std::ptrdiff_t(t * channels + 2 * keyWidth), valueWidth,
                        state.values.begin() + std::ptrdiff_t(t * valueWidth));
        state.decays.assign(decays.begin(), decays.end());
        state.betas.assign(betas.begin(), betas.end());
    }
    for (auto* buffer : {&inputs, &convolved, &z, &b, &a, &queries, &keys, &decays, &betas, &heads, &mixed})
        buffers::give(std::move(*buffer));
}

void Model::Impl::rewindDeltaNet(KVCacheState& cache, int rows) const {
    const DeltaNetShape& d = config.deltaNet;
    const std::size_t headFloats = std::size_t(d.keyDim) * d.valueDim;
    std::vector<int> deltaNetLayers;
    for (int l = 0; l < config.layers; ++l)
        if (layers[std::size_t(l)].kind == LayerKind::DeltaNet) deltaNetLayers.push_back(l);
    // Back to the state before the forward; then its first `rows` rows again, from what it recorded.
    for (const int l : deltaNetLayers) {
        DeltaNetState& state = cache.deltaNet(l);
        state.current = 1 - state.current;
        state.window = state.markedWindow;
        for (int t = 0; t < rows; ++t)
            deltanet::pushWindow(state.window.data(), d.convKernel, d.channels(),
                                 state.inputs.data() + std::size_t(t) * d.channels());
    }
    if (rows == 0) return;
    const std::size_t heads = std::size_t(d.valueHeads);
    parallel(deltaNetLayers.size() * heads * headFloats * std::size_t(rows) * 4,
             deltaNetLayers.size() * heads, [&](std::size_t i0, std::size_t i1) {
                 for (std::size_t i = i0; i < i1; ++i) {
                     DeltaNetState& state = cache.deltaNet(deltaNetLayers[i / heads]);
                     const int h = int(i % heads);
                     const std::size_t key = std::size_t(h / (d.valueHeads / d.keyHeads)) * d.keyDim;
                     kernels::DeltaRows in;
                     in.keys = state.keys.data() + key;
                     in.values = state.values.data() + std::size_t(h) * d.valueDim;
                     in.decays = state.decays.data() + h;
                     in.betas = state.betas.data() + h;
                     in.keyStride = std::size_t(d.keyWidth());
                     in.valueStride = std::size_t(d.valueWidth());
                     in.gateStride = heads;
                     kernels::deltaRule(state.from(h, headFloats), state.to(h, headFloats, true), d.keyDim,
                                        d.valueDim, rows, in, nullptr, 0, isa);
                 }
             });
    for (const int l : deltaNetLayers) {
        DeltaNetState& state = cache.deltaNet(l);
        state.current = 1 - state.current;
    }
}

} // namespace quorvel::lm
