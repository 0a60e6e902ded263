#include <algorithm>
#include <cmath>

#include "Encoder.h"
#include "FloatGemm.h"
#include "Parallel.h"
#include "VectorKernels.h"

namespace quorvel::asr {

namespace {

// Rows in blocks of up to 16, at least four blocks per thread: a few more blocks than threads
// left most threads waiting for the one doing the last.
void forRows(int rows, runtime::ThreadPool* pool, const std::function<void(int)>& fn) {
    const int threads = pool ? pool->size() : 1;
    const auto block = std::size_t(std::clamp(rows / (4 * threads), 1, 16));
    forEachBlock(pool, std::size_t(rows), block, [&](std::size_t b, std::size_t e) {
        for (std::size_t r = b; r < e; ++r)
            fn(int(r));
    });
}

// A scratch buffer of n elements; growing it is the only time it is (re)allocated.
std::vector<float>& sized(std::vector<float>& buffer, std::size_t n) {
    buffer.resize(n);
    return buffer;
}

// x += weight·y, then (when `next` is given) out = LN(x) for the module that follows: one pass
// over the rows instead of two, and one wait for the pool fewer.
void addResidual(EncoderOutput& x, const std::vector<float>& y, float weight, const LayerNormWeights* next,
                 float* out, runtime::ThreadPool* pool) {
    const std::size_t d = std::size_t(x.dim);
    forRows(x.frames, pool, [&](int r) {
        float* row = x.values.data() + std::size_t(r) * d;
        addScaled(row, y.data() + std::size_t(r) * d, d, weight);
        if (next) layerNormRow(row, x.dim, next->gamma.data(), next->beta.data(), out + std::size_t(r) * d);
    });
}

void layerNorm(const LayerNormWeights& w, const float* x, int rows, int dim, float* y,
               runtime::ThreadPool* pool) {
    forRows(rows, pool, [&](int r) {
        layerNormRow(x + std::size_t(r) * std::size_t(dim), dim, w.gamma.data(), w.beta.data(),
                     y + std::size_t(r) * std::size_t(dim));
    });
}

// x += ½·Down(SiLU(Up(normed))), normed = LN(x) on entry; leaves LN_next(x) in scratch.normed.
void feedForward(const Linear& up, const Linear& down, const LayerNormWeights* next, EncoderOutput& x,
                 EncoderScratch& scratch, runtime::ThreadPool* pool) {
    const int t = x.frames;
    auto& y = scratch.normed;
    auto& hidden = sized(scratch.hidden, std::size_t(t) * std::size_t(up.outputs()));
    up.apply(y.data(), t, hidden.data(), pool);
    forRows(t, pool, [&](int r) {
        siluInPlace(hidden.data() + std::size_t(r) * std::size_t(up.outputs()), std::size_t(up.outputs()));
    });
    auto& out = sized(scratch.context, x.values.size());
    down.apply(hidden.data(), t, out.data(), pool);
    addResidual(x, out, 0.5f, next, y.data(), pool);
}

// Rows of queries per attention job: small enough to give every thread several jobs, large
// enough for the products to run at speed.
int attentionBlock(int frames, int heads, runtime::ThreadPool* pool) {
    const int threads = pool ? pool->size() : 1;
    int block = 64;
    while (block > 16 && heads * ((frames + block - 1) / block) < 3 * threads)
        block /= 2;
    return block;
}

// Multi-head self-attention with relative positions and the learned per-head biases u and v:
// score(i, j) = ((q_i + u)·k_j + (q_i + v)·p_{i−j}) / √headDim, on normed = LN(x).
void selfAttention(const ConformerLayerWeights& w, const EncoderConfig& config,
                   const std::vector<float>& positions, EncoderOutput& x, EncoderScratch& scratch,
                   runtime::ThreadPool* pool) {
    const int t = x.frames, d = x.dim, heads = config.heads, dk = config.headDim(), span = 2 * t - 1;
    const std::size_t td = std::size_t(t) * std::size_t(d);
    auto& y = scratch.normed;
    auto& qkv = sized(scratch.qkv, 3 * td);
    auto& context = sized(scratch.context, td);
    w.queryKeyValue.apply(y.data(), t, qkv.data(), pool);
    const int ld = 3 * d; // rows of [q | k | v]
    const float* k = qkv.data() + d;
    const float* v = qkv.data() + 2 * d;
    auto& p = sized(scratch.positions, std::size_t(span) * std::size_t(d));
    w.position.apply(positions.data(), span, p.data(), pool);

    const float scale = 1.0f / std::sqrt(float(dk));
    // Jobs are (head, block of query rows): each computes its rows' scores, softmax and context.
    const int blocks = (t + attentionBlock(t, heads, pool) - 1) / attentionBlock(t, heads, pool);
    const int block = (t + blocks - 1) / blocks; // equal blocks, not a full ones and a stub
    forEachJob(pool, std::size_t(heads) * std::size_t(blocks), [&](std::size_t job) {
        const int h = int(job) / blocks, i0 = int(job) % blocks * block, i1 = std::min(t, i0 + block),
                  rows = i1 - i0;
        // Row k of the position table is distance T−1−k, so distance i−j sits at column T−1−i+j:
        // rows i0 … i1−1 need only columns T−i1 … 2T−2−i0, a band T + rows − 1 wide, not all 2T − 1.
        const int first = t - i1, width = t + rows - 1;
        // Scratch kept per thread: zeroing fresh buffers per job cost more than the softmax
        // itself. Every element is written before it is read.
        thread_local std::vector<float> qu, qv, keys, band, scores, positionBand;
        qu.resize(std::size_t(rows) * std::size_t(dk));
        qv.resize(qu.size());
        scores.resize(std::size_t(rows) * std::size_t(t));
        band.resize(std::size_t(rows) * std::size_t(width));
        // This head's keys and band of positions transposed to [channel][column], so the products
        // read whole vectors of columns. (One shared pass for all heads cost a wait of the pool.)
        keys.resize(std::size_t(dk) * std::size_t(t));
        positionBand.resize(std::size_t(dk) * std::size_t(width));
        for (int j = 0; j < t; ++j)
            for (int c = 0; c < dk; ++c)
                keys[std::size_t(c) * std::size_t(t) + std::size_t(j)] =
                    k[std::size_t(j) * std::size_t(ld) + std::size_t(h * dk + c)];
        for (int j = 0; j < width; ++j)
            for (int c = 0; c < dk; ++c)
                positionBand[std::size_t(c) * std::size_t(width) + std::size_t(j)] =
                    p[std::size_t(first + j) * std::size_t(d) + std::size_t(h * dk + c)];
        const float* u = w.biasU.data() + std::size_t(h) * std::size_t(dk);
        const float* vb = w.biasV.data() + std::size_t(h) * std::size_t(dk);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < dk; ++c) {
                const float qi = qkv[std::size_t(i0 + i) * std::size_t(ld) + std::size_t(h * dk + c)];
                qu[std::size_t(i) * std::size_t(dk) + std::size_t(c)] = qi + u[c];
                qv[std::size_t(i) * std::size_t(dk) + std::size_t(c)] = qi + vb[c];
            }
        gemmFloat(rows, t, dk, qu.data(), dk, keys.data(), t, scores.data(), t);
        gemmFloat(rows, width, dk, qv.data(), dk, positionBand.data(), width, band.data(), width);
        for (int i = 0; i < rows; ++i)
            softmaxWithBias(scores.data() + std::size_t(i) * std::size_t(t),
                            band.data() + std::size_t(i) * std::size_t(width) + std::size_t(rows - 1 - i), t,
                            scale);
        gemmFloat(rows, dk, t, scores.data(), t, v + h * dk, ld,
                  context.data() + std::size_t(i0) * std::size_t(d) + h * dk, d);
    });
    w.output.apply(context.data(), t, qkv.data(), pool);
    addResidual(x, qkv, 1.0f, &w.normConv, y.data(), pool);
}

// x += Pointwise2(SiLU(BatchNorm(Depthwise(GLU(Pointwise1(normed)))))), batch norm folded at load.
void convolution(const ConformerLayerWeights& w, const EncoderConfig& config, EncoderOutput& x,
                 EncoderScratch& scratch, runtime::ThreadPool* pool) {
    const int t = x.frames, d = x.dim, k = config.convKernel, pad = (k - 1) / 2;
    auto& y = scratch.normed;
    auto& wide = sized(scratch.hidden, std::size_t(t) * 2 * std::size_t(d));
    auto& gated = sized(scratch.context, x.values.size());
    w.pointwise1.apply(y.data(), t, wide.data(), pool);
    forRows(t, pool, [&](int r) {
        const float* in = wide.data() + std::size_t(r) * 2 * std::size_t(d);
        gate(in, in + d, d, gated.data() + std::size_t(r) * std::size_t(d));
    });
    // Kernels stored [channel][tap] become [tap][channel], so a tap is one multiply-add over all channels.
    auto& taps = sized(scratch.taps, std::size_t(k) * std::size_t(d));
    for (int c = 0; c < d; ++c)
        for (int j = 0; j < k; ++j)
            taps[std::size_t(j) * std::size_t(d) + std::size_t(c)] =
                w.depthwise[std::size_t(c) * std::size_t(k) + std::size_t(j)];
    forRows(t, pool, [&](int r) {
        thread_local std::vector<const float*> window;
        window.resize(std::size_t(k));
        for (int j = 0; j < k; ++j) {
            const int at = r + j - pad;
            window[std::size_t(j)] =
                at < 0 || at >= t ? nullptr : gated.data() + std::size_t(at) * std::size_t(d);
        }
        float* out = y.data() + std::size_t(r) * std::size_t(d);
        sumTaps(window.data(), k, taps.data(), w.depthwiseBias.data(), d, out);
        siluInPlace(out, std::size_t(d));
    });
    w.pointwise2.apply(y.data(), t, wide.data(), pool);
    addResidual(x, wide, 1.0f, &w.normFeedForward2, y.data(), pool);
}

} // namespace

std::vector<float> relativePositions(int frames, int dim, runtime::ThreadPool* pool) {
    const int rows = 2 * frames - 1;
    std::vector<float> pe(std::size_t(rows) * std::size_t(dim));
    forRows(rows, pool, [&](int r) {
        const double position = double(frames - 1 - r);
        for (int i = 0; i < dim; i += 2) {
            const double freq = std::exp(-double(i) * std::log(10000.0) / dim);
            pe[std::size_t(r) * std::size_t(dim) + std::size_t(i)] = float(std::sin(position * freq));
            if (i + 1 < dim)
                pe[std::size_t(r) * std::size_t(dim) + std::size_t(i + 1)] = float(std::cos(position * freq));
        }
    });
    return pe;
}

void conformerLayer(const ConformerLayerWeights& w, const EncoderConfig& config,
                    const std::vector<float>& positions, EncoderOutput& x, EncoderScratch& scratch,
                    runtime::ThreadPool* pool) {
    // Each module's residual addition also norms x for the next module, into scratch.normed.
    sized(scratch.normed, x.values.size());
    layerNorm(w.normFeedForward1, x.values.data(), x.frames, x.dim, scratch.normed.data(), pool);
    feedForward(w.feedForward1Up, w.feedForward1Down, &w.normSelfAttention, x, scratch, pool);
    selfAttention(w, config, positions, x, scratch, pool);
    convolution(w, config, x, scratch, pool);
    feedForward(w.feedForward2Up, w.feedForward2Down, &w.normOut, x, scratch, pool);
    x.values.swap(scratch.normed);
}

EncoderOutput encode(const ModelWeights& model, const Features& features, runtime::ThreadPool* pool) {
    const EncoderConfig& config = model.config.encoder;
    EncoderOutput x = subsample(model.subsampling, config, features, pool);
    if (config.inputScaling) {
        const float scale = std::sqrt(float(config.modelDim));
        for (auto& v : x.values)
            v *= scale;
    }
    const auto positions = relativePositions(x.frames, x.dim, pool);
    EncoderScratch scratch;
    for (const auto& layer : model.layers)
        conformerLayer(layer, config, positions, x, scratch, pool);
    return x;
}

} // namespace quorvel::asr
