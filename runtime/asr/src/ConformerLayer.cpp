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
void forRows(int rows, Workers workers, const std::function<void(int)>& fn) {
    const int threads = workers.size();
    const auto block = std::size_t(std::clamp(rows / (4 * threads), 1, 16));
    forEachBlock(workers, std::size_t(rows), block, [&](std::size_t b, std::size_t e) {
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
// over the rows instead of two, and one wait for the workers fewer.
void addResidual(EncoderOutput& x, const std::vector<float>& y, float weight, const LayerNormWeights* next,
                 float* out, Workers workers) {
    const std::size_t d = std::size_t(x.dim);
    forRows(x.frames, workers, [&](int r) {
        float* row = x.values.data() + std::size_t(r) * d;
        addScaled(row, y.data() + std::size_t(r) * d, d, weight);
        if (next) layerNormRow(row, x.dim, next->gamma.data(), next->beta.data(), out + std::size_t(r) * d);
    });
}

void layerNorm(const LayerNormWeights& w, const float* x, int rows, int dim, float* y, Workers workers) {
    forRows(rows, workers, [&](int r) {
        layerNormRow(x + std::size_t(r) * std::size_t(dim), dim, w.gamma.data(), w.beta.data(),
                     y + std::size_t(r) * std::size_t(dim));
    });
}

// x += ½·Down(SiLU(Up(normed))), normed = LN(x) on entry; leaves LN_next(x) in scratch.normed.
void feedForward(const Linear& up, const Linear& down, const LayerNormWeights* next, EncoderOutput& x,
                 EncoderScratch& scratch, Workers workers) {
    const int t = x.frames;
    auto& y = scratch.normed;
    auto& hidden = sized(scratch.hidden, std::size_t(t) * std::size_t(up.outputs()));
    up.apply(y.data(), t, hidden.data(), workers);
    forRows(t, workers, [&](int r) {
        siluInPlace(hidden.data() + std::size_t(r) * std::size_t(up.outputs()), std::size_t(up.outputs()));
    });
    auto& out = sized(scratch.context, x.values.size());
    down.apply(hidden.data(), t, out.data(), workers);
    addResidual(x, out, 0.5f, next, y.data(), workers);
}

// Rows of queries per attention job: small enough to give every thread several jobs, large
// enough for the products to run at speed.
int attentionBlock(int frames, int heads, Workers workers) {
    const int threads = workers.size();
    int block = 64;
    while (block > 16 && heads * ((frames + block - 1) / block) < 3 * threads)
        block /= 2;
    return block;
}

// Multi-head self-attention with relative positions and the learned per-head biases u and v:
// score(i, j) = ((q_i + u)·k_j + (q_i + v)·p_{i−j}) / √headDim, on normed = LN(x).
void selfAttention(const ConformerLayerWeights& w, const EncoderConfig& config,
                   const std::vector<float>& positions, EncoderOutput& x, EncoderScratch& scratch,
                   Workers workers) {
    const int t = x.frames, d = x.dim, heads = config.heads, dk = config.headDim(), span = 2 * t - 1;
    const std::size_t td = std::size_t(t) * std::size_t(d);
    auto& y = scratch.normed;
    auto& qkv = sized(scratch.qkv, 3 * td);
    auto& context = sized(scratch.context, td);
    w.queryKeyValue.apply(y.data(), t, qkv.data(), workers);
    const int ld = 3 * d; // rows of [q | k | v]
    const float* k = qkv.data() + d;
    const float* v = qkv.data() + 2 * d;
    auto& p = sized(scratch.positions, std::size_t(span) * std::size_t(d));
    w.position.apply(positions.data(), span, p.data(), workers);

    // Each head's keys and positions transposed to [channel][column], so the products read whole
    // vectors of columns: once for all of a head's blocks of rows, which each did it for themselves
    // while a wait for the workers cost more than that.
    auto& keys = sized(scratch.keys, td);
    auto& positionsByChannel = sized(scratch.positionsByChannel, std::size_t(span) * std::size_t(d));
    workers.forEach(2 * std::size_t(heads), [&](std::size_t job) {
        const int h = int(job / 2), columns = job % 2 ? span : t, from = job % 2 ? d : ld;
        const float* in = (job % 2 ? p.data() : k) + h * dk;
        float* out = (job % 2 ? positionsByChannel.data() : keys.data()) +
                     std::size_t(h) * std::size_t(dk) * std::size_t(columns);
        for (int j = 0; j < columns; ++j)
            for (int c = 0; c < dk; ++c)
                out[std::size_t(c) * std::size_t(columns) + std::size_t(j)] =
                    in[std::size_t(j) * std::size_t(from) + std::size_t(c)];
    });

    const float scale = 1.0f / std::sqrt(float(dk));
    // Jobs are (head, block of query rows): each computes its rows' scores, softmax and context.
    const int blocks = (t + attentionBlock(t, heads, workers) - 1) / attentionBlock(t, heads, workers);
    const int block = (t + blocks - 1) / blocks; // equal blocks, not a full ones and a stub
    workers.forEach(std::size_t(heads) * std::size_t(blocks), [&](std::size_t job) {
        const int h = int(job) / blocks, i0 = int(job) % blocks * block, i1 = std::min(t, i0 + block),
                  rows = i1 - i0;
        // Row k of the position table is distance T−1−k, so distance i−j sits at column T−1−i+j:
        // rows i0 … i1−1 need only columns T−i1 … 2T−2−i0, a band T + rows − 1 wide, not all 2T − 1.
        const int first = t - i1, width = t + rows - 1;
        // Scratch kept per thread: zeroing fresh buffers per job cost more than the softmax
        // itself. Every element is written before it is read.
        thread_local std::vector<float> qu, qv, band, scores;
        qu.resize(std::size_t(rows) * std::size_t(dk));
        qv.resize(qu.size());
        scores.resize(std::size_t(rows) * std::size_t(t));
        band.resize(std::size_t(rows) * std::size_t(width));
        const float* headKeys = keys.data() + std::size_t(h) * std::size_t(dk) * std::size_t(t);
        const float* positionBand =
            positionsByChannel.data() + std::size_t(h) * std::size_t(dk) * std::size_t(span) + first;
        const float* u = w.biasU.data() + std::size_t(h) * std::size_t(dk);
        const float* vb = w.biasV.data() + std::size_t(h) * std::size_t(dk);
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < dk; ++c) {
                const float qi = qkv[std::size_t(i0 + i) * std::size_t(ld) + std::size_t(h * dk + c)];
                qu[std::size_t(i) * std::size_t(dk) + std::size_t(c)] = qi + u[c];
                qv[std::size_t(i) * std::size_t(dk) + std::size_t(c)] = qi + vb[c];
            }
        gemmFloat(rows, t, dk, qu.data(), dk, headKeys, t, scores.data(), t);
        gemmFloat(rows, width, dk, qv.data(), dk, positionBand, span, band.data(), width);
        for (int i = 0; i < rows; ++i)
            softmaxWithBias(scores.data() + std::size_t(i) * std::size_t(t),
                            band.data() + std::size_t(i) * std::size_t(width) + std::size_t(rows - 1 - i), t,
                            scale);
        gemmFloat(rows, dk, t, scores.data(), t, v + h * dk, ld,
                  context.data() + std::size_t(i0) * std::size_t(d) + h * dk, d);
    });
    w.output.apply(context.data(), t, qkv.data(), workers);
    addResidual(x, qkv, 1.0f, &w.normConv, y.data(), workers);
}

// x += Pointwise2(SiLU(BatchNorm(Depthwise(GLU(Pointwise1(normed)))))), batch norm folded at load.
void convolution(const ConformerLayerWeights& w, const EncoderConfig& config, EncoderOutput& x,
                 EncoderScratch& scratch, Workers workers) {
    const int t = x.frames, d = x.dim, k = config.convKernel, pad = (k - 1) / 2;
    auto& y = scratch.normed;
    auto& wide = sized(scratch.hidden, std::size_t(t) * 2 * std::size_t(d));
    auto& gated = sized(scratch.context, x.values.size());
    w.pointwise1.apply(y.data(), t, wide.data(), workers);
    forRows(t, workers, [&](int r) {
        const float* in = wide.data() + std::size_t(r) * 2 * std::size_t(d);
        gate(in, in + d, d, gated.data() + std::size_t(r) * std::size_t(d));
    });
    // Kernels stored [channel][tap] become [tap][channel], so a tap is one multiply-add over all channels.
    auto& taps = sized(scratch.taps, std::size_t(k) * std::size_t(d));
    for (int c = 0; c < d; ++c)
        for (int j = 0; j < k; ++j)
            taps[std::size_t(j) * std::size_t(d) + std::size_t(c)] =
                w.depthwise[std::size_t(c) * std::size_t(k) + std::size_t(j)];
    forRows(t, workers, [&](int r) {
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
    w.pointwise2.apply(y.data(), t, wide.data(), workers);
    addResidual(x, wide, 1.0f, &w.normFeedForward2, y.data(), workers);
}

} // namespace

std::vector<float> relativePositions(int frames, int dim, Workers workers) {
    const int rows = 2 * frames - 1;
    std::vector<float> pe(std::size_t(rows) * std::size_t(dim));
    forRows(rows, workers, [&](int r) {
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
                    Workers workers) {
    // Each module's residual addition also norms x for the next module, into scratch.normed.
    sized(scratch.normed, x.values.size());
    layerNorm(w.normFeedForward1, x.values.data(), x.frames, x.dim, scratch.normed.data(), workers);
    feedForward(w.feedForward1Up, w.feedForward1Down, &w.normSelfAttention, x, scratch, workers);
    selfAttention(w, config, positions, x, scratch, workers);
    convolution(w, config, x, scratch, workers);
    feedForward(w.feedForward2Up, w.feedForward2Down, &w.normOut, x, scratch, workers);
    x.values.swap(scratch.normed);
}

EncoderOutput encode(const ModelWeights& model, const Features& features, runtime::ThreadPool* pool) {
    const EncoderConfig& config = model.config.encoder;
    EncoderOutput x;
    // The pool's threads stay with the encoder as one crew from start to end: a take's loops are
    // short, and on the pool each one's hand-over (waking the threads, waiting for every one of them
    // to leave it) cost about as much as its work.
    Crew::run(pool, [&](Crew& crew) {
        x = subsample(model.subsampling, config, features, crew);
        if (config.inputScaling) {
            const float scale = std::sqrt(float(config.modelDim));
            for (auto& v : x.values)
                v *= scale;
        }
        const auto positions = relativePositions(x.frames, x.dim, crew);
        EncoderScratch scratch;
        for (const auto& layer : model.layers)
            conformerLayer(layer, config, positions, x, scratch, crew);
    });
    return x;
}

} // namespace quorvel::asr
