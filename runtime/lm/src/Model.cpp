#include "quorvel/lm/Model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "Attention.h"
#include "BufferCache.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "PackedRows.h"
#include "quorvel/runtime/Blas.h"

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;
using runtime::Status;

namespace {

// Rows of a weight matrix dequantised at once during prefill: large enough for sgemm to run near
// its peak, small enough to stay in cache.
constexpr int kTileRows = 64;
// Rows a prompt pass's attention task stacks (a block's queries times the heads of a group): enough
// for sgemm to run well, few enough that the causal products skip most of the future.
constexpr int kStackedRows = 128;
// Rows per thread-pool chunk in the fused single-token product.
constexpr std::size_t kRowGrain = 16;
// A cosine and a sine in double precision, counted in multiply-adds for `run`.
constexpr std::size_t kRotaryWork = 64;
// Below this many multiply-adds a product runs on the calling thread: waking workers would cost more.
constexpr std::size_t kParallelWork = 1 << 17;

void run(runtime::ThreadPool& pool, std::size_t work, std::size_t count,
         const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grain = 1) {
    if (work < kParallelWork)
        fn(0, count);
    else
        pool.parallelFor(count, fn, grain);
}

// Multiply-adds the last, smallest pieces of a product hold: a few tens of microseconds, so that
// the threads end within about that of each other.
constexpr std::size_t kPieceWork = std::size_t(1) << 21;

// fn(begin, end) over [0, count) in pieces each thread claims when it is free: the first ones a
// share of what is left that keeps every thread busy for a while (long runs of weights), then ever
// smaller ones, down to `smallest`, so that the threads run out of work at about the same time
// instead of waiting at the end for whoever took the last large piece.
void shrinkingPieces(runtime::ThreadPool& pool, std::size_t count, std::size_t smallest,
                     const std::function<void(std::size_t, std::size_t)>& fn) {
    const std::size_t spread = 2 * std::size_t(pool.size());
    std::atomic<std::size_t> next{0};
    pool.parallelRegion([&](int) {
        std::size_t begin = next.load(std::memory_order_relaxed);
        for (;;) {
            if (begin >= count) return;
            const std::size_t piece = std::min(count - begin, std::max(smallest, (count - begin) / spread));
            if (!next.compare_exchange_weak(begin, begin + piece, std::memory_order_relaxed)) continue;
            fn(begin, begin + piece);
            begin = next.load(std::memory_order_relaxed);
        }
    });
}

// Queries per attention task: kStackedRows stacked rows, fewer while that leaves under about four
// tasks a thread to share out (the tasks' sizes differ, the causal ones growing with position).
int queryBlock(int m, int group, int kvHeads, int threads) {
    int block = std::max(1, kStackedRows / group);
    while (block > 8 && kvHeads * ((m + block - 1) / block) < 4 * threads)
        block /= 2;
    return block;
}

// `offset` into a vector the model may not have (a bias, a head norm), or null without it.
const float* orNull(const std::vector<float>& v, std::size_t offset = 0) {
    return v.empty() ? nullptr : v.data() + offset;
}

} // namespace

void LayerWeights::finishQuery(int head, const ModelConfig& c, const float* cosines, const float* sines,
                               float* q) const {
    ops::finishHead(q, orNull(qBias, std::size_t(head) * c.headDim), orNull(qNorm), c.headDim, c.rotaryDim,
                    c.rmsNormEps, cosines, sines);
}

void LayerWeights::finishKeyValue(int head, const ModelConfig& c, const float* cosines, const float* sines,
                                  float* k, float* v) const {
    const std::size_t offset = std::size_t(head) * c.headDim;
    ops::finishHead(k, orNull(kBias, offset), orNull(kNorm), c.headDim, c.rotaryDim, c.rmsNormEps, cosines,
                    sines);
    if (const float* bias = orNull(vBias, offset))
        for (int i = 0; i < c.headDim; ++i)
            v[i] += bias[i];
}

std::vector<const WeightMatrix*> LayerWeights::matrices() const {
    if (kind == LayerKind::DeltaNet)
        return {&deltaNet.qkv, &deltaNet.z, &deltaNet.b, &deltaNet.a, &o, &gate, &up, &down};
    return {&q, &k, &v, &o, &gate, &up, &down};
}

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;

const ModelConfig& Model::config() const {
    return impl_->config;
}
int Model::threads() const {
    return impl_->pool->size();
}

std::size_t Model::bytesPerToken() const {
    std::size_t total = impl_->outputHead->bytes();
    for (const auto& layer : impl_->layers) {
        for (const WeightMatrix* w : layer.matrices())
            total += w->bytes();
        // The recurrent state is read, then written back.
        if (layer.kind == LayerKind::DeltaNet)
            total += 2 * impl_->config.deltaNet.stateFloats() * sizeof(float);
    }
    return total;
}

bool Model::copyAwareDecoding() const {
    return impl_->copyAware;
}

bool Model::int8PromptPass() const {
    return impl_->int8Prompt;
}

Result<std::shared_ptr<const Model>> Model::load(const std::string& folder, const LoadOptions& options) {
    auto config = ModelConfig::load(folder);
    if (!config) return Error{config.error()};
    auto tensors = runtime::TensorStore::openFolder(folder, skippedTensors(*config));
    if (!tensors) return Error{tensors.error()};
    return fromTensors(*config, std::move(*tensors), options);
}

Result<std::shared_ptr<const Model>>
Model::fromTensors(const ModelConfig& config, runtime::TensorStore tensors, const LoadOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->tensors = std::move(tensors);
    if (Status status = loadWeights(*impl); !status) return Error{status.error()};
    impl->inverseFrequencies = rotaryFrequencies(config);
    impl->pool = std::make_unique<runtime::ThreadPool>(options.threads);
    impl->copyAware = options.copyAwareDecoding;
    impl->int8Prompt = options.int8PromptPass;
    impl->isa = kernels::bestIsa();
    // Our pool splits the work and each thread calls sgemm on its share; OpenBLAS threads of its
    // own would compete with the pool for the same cores.
    runtime::blas::setThreads(1);
    return std::shared_ptr<const Model>(new Model(std::move(impl)));
}

void Model::Impl::linear(const WeightMatrix& w, const float* x, int m, float* y) const {
    if (m == 1) {
        // Int8 activations: the 4-bit products then run on integer dot products, several times
        // faster than converting every code to float (Kernels.h bounds the error).
        kernels::PreparedInput prepared;
        kernels::prepare(w, x, isa, prepared, kernels::Activations::Int8);
        run(
            *pool, std::size_t(w.rows) * std::size_t(w.cols), std::size_t(w.rows),
            [&](std::size_t begin, std::size_t end) {
                kernels::matVecRows(w, prepared, y + begin, int(begin), int(end), isa);
            },
            kRowGrain);
        return;
    }
    if (kernels::takesRows(w)) return linear({&w}, x, m, {y});
    const std::size_t work = std::size_t(m) * std::size_t(w.rows) * std::size_t(w.cols);
    run(
        *pool, work, std::size_t(w.rows),
        [&](std::size_t begin, std::size_t end) {
            if (w.format == WeightMatrix::Format::F32) {
                const float* rows = static_cast<const float*>(w.data) + begin * std::size_t(w.cols);
                runtime::blas::gemmTransB(m, int(end - begin), w.cols, x, w.cols, rows, w.cols, y + begin,
                                          w.rows);
                return;
            }
            std::vector<float> tile(std::size_t(kTileRows) * std::size_t(w.cols));
            for (std::size_t r = begin; r < end; r += kTileRows) {
                const int rows = int(std::min<std::size_t>(kTileRows, end - r));
                w.dequantizeRows(int(r), int(r) + rows, tile.data());
                runtime::blas::gemmTransB(m, rows, w.cols, x, w.cols, tile.data(), w.cols, y + r, w.rows);
            }
        },
        kTileRows);
}

Status Model::Impl::check(std::span<const int> tokens, const KVCache& cache) const {
    if (tokens.empty()) return Error{"no tokens to process"};
    if (cache.layers_ != config.layers || cache.rowFloats_ != config.kvHeads * config.headDim ||
        !cache.state_->fits(config))
        return Error{"the key-value cache belongs to another model"};
    for (const int token : tokens)
        if (token < 0 || token >= config.vocabSize)
            return Error{"token id " + std::to_string(token) + " is outside the vocabulary"};
    return {};
}

Status Model::decode(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits) const {
    const Impl& im = *impl_;
    if (Status status = im.check(tokens, cache); !status) return status;
    if (tokens.size() > std::size_t(kMaxDecodeRows))
        return Error{"at most " + std::to_string(kMaxDecodeRows) + " tokens decode together"};
    KVCacheState& store = *cache.state_;
    const int start = cache.length_;
    store.reserve(start + int(tokens.size()), start);
    store.fitThreads(im.pool->size());
    const bool recorded = store.beginForward(start, int(tokens.size()));
    im.decodeRows(tokens, store, start, logits, recorded);
    cache.length_ = start + int(tokens.size());
    store.endForward(recorded);
    return {};
}

kernels::PreparedRows* Model::Impl::roundsRows(std::initializer_list<const WeightMatrix*> ws, int m,
                                               kernels::PreparedRows& rows) const {
    const WeightMatrix& first = **ws.begin();
    const bool together = m > 1 && std::all_of(ws.begin(), ws.end(), [&](const WeightMatrix* w) {
                              return kernels::takesRows(*w) && kernels::samePreparation(*w, first);
                          });
    if (!together) return nullptr;
    rows.shape(first, m, int8Prompt ? kernels::Activations::Int8 : kernels::Activations::Int8Triple);
    return &rows;
}

void Model::Impl::linear(std::initializer_list<const WeightMatrix*> ws, const float* x, int m,
                         std::initializer_list<float*> ys, const kernels::PreparedRows* rounded) const {
    // Integer products on the packed weights, the input rounded once to int8 codes (three planes
    // unless the load asked for one, see Activations), then every matrix's tiles in one share-out.
    kernels::PreparedRows own;
    if (!rounded) {
        kernels::PreparedRows* rows = roundsRows(ws, m, own);
        if (!rows) {
            for (std::size_t i = 0; i < ws.size(); ++i)
                linear(*ws.begin()[i], x, m, ys.begin()[i]);
            return;
        }
        const WeightMatrix& first = **ws.begin();
        run(*pool, std::size_t(m) * std::size_t(first.cols), std::size_t(m),
            [&](std::size_t t0, std::size_t t1) {
                kernels::prepareRows(first, x, std::size_t(first.cols), int(t0), int(t1), isa, *rows);
            });
        rounded = rows;
    }
    const kernels::PreparedRows& rows = *rounded;
    constexpr std::size_t tile = PackedLayout::kTileRows;
    std::size_t tiles = 0, work = 0;
    for (const WeightMatrix* w : ws) {
        tiles += std::size_t(w->rows) / tile;
        work += std::size_t(m) * std::size_t(w->rows) * std::size_t(w->cols);
    }
    const auto products = [&](std::size_t begin, std::size_t end) {
        std::size_t offset = 0; // the first tile of matrix i among all
        for (std::size_t i = 0; i < ws.size(); ++i) {
            const WeightMatrix& w = *ws.begin()[i];
            const std::size_t count = std::size_t(w.rows) / tile;
            const std::size_t from = std::max(begin, offset), to = std::min(end, offset + count);
            if (from < to)
                kernels::matMulRows(w, rows, ys.begin()[i] + (from - offset) * tile, std::size_t(w.rows),
                                    int((from - offset) * tile), int((to - offset) * tile), isa);
            offset += count;
        }
    };
    if (work < kParallelWork) return products(0, tiles);
    shrinkingPieces(*pool, tiles, std::max<std::size_t>(1, kPieceWork * tiles / work), products);
}

Status Model::forward(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits,
                      bool allPositions) const {
    const Impl& im = *impl_;
    const ModelConfig& c = im.config;
    if (tokens.size() == 1) return decode(tokens, cache, logits);
    if (Status status = im.check(tokens, cache); !status) return status;
    const int m = int(tokens.size());
    KVCacheState& store = *cache.state_;
    const int start = cache.length_;
    const int total = start + m;
    store.reserve(total, start);
    store.fitThreads(im.pool->size());
    // After a checkpoint, this forward's recurrent states stay apart from the ones before it.
    const bool recorded = store.beginForward(start, m);

    const int hidden = c.hiddenSize;
    auto x = buffers::take(std::size_t(m) * hidden);
    auto normed = buffers::take(std::size_t(m) * hidden);
    auto projected = buffers::take(std::size_t(m) * hidden);
    auto gate = buffers::take(std::size_t(m) * c.intermediateSize);
    auto up = buffers::take(std::size_t(m) * c.intermediateSize);

    const std::size_t tokenWork = std::size_t(m) * std::size_t(hidden);
    const auto perToken = [&](std::size_t work, const std::function<void(int)>& step, const WeightMatrix& w,
                              const float* rowsOf, std::size_t ldx, kernels::PreparedRows* rounded) {
        im.perToken(m, work, step, w, rowsOf, ldx, rounded);
    };
    im.perToken(m, tokenWork, [&](int t) {
        im.embedding.dequantizeRows(tokens[std::size_t(t)], tokens[std::size_t(t)] + 1,
                                    x.data() + std::size_t(t) * hidden);
    });

    // Every attention layer rotates by the same positions' angles.
    const std::size_t half = std::size_t(c.rotaryDim / 2);
    auto cosines = buffers::take(std::size_t(m) * half), sines = buffers::take(std::size_t(m) * half);
    im.perToken(m, std::size_t(m) * half * kRotaryWork, [&](int t) {
        ops::rotaryAngles(start + t, im.inverseFrequencies, cosines.data() + std::size_t(t) * half,
                          sines.data() + std::size_t(t) * half);
    });

    // Each per-token step rounds the rows it writes for the products that read them next, and the
    // residual add of a layer's last product joins the next layer's first norm.
    kernels::PreparedRows rounded;
    const std::size_t inner = std::size_t(c.intermediateSize);
    for (int l = 0; l < c.layers; ++l) {
        const LayerWeights& L = im.layers[std::size_t(l)];
        const bool deltaNet = L.kind == LayerKind::DeltaNet;
        const WeightMatrix& input = deltaNet ? L.deltaNet.qkv : L.q;
        kernels::PreparedRows* inputRows =
            deltaNet
                ? im.roundsRows({&L.deltaNet.qkv, &L.deltaNet.z, &L.deltaNet.b, &L.deltaNet.a}, m, rounded)
                : im.roundsRows({&L.q, &L.k, &L.v}, m, rounded);
        perToken(
            tokenWork,
            [&](int t) {
                const std::size_t row = std::size_t(t) * hidden;
                if (l > 0) ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
                ops::rmsNorm(x.data() + row, L.inputNorm.data(), hidden, c.rmsNormEps, normed.data() + row);
            },
            input, normed.data(), std::size_t(hidden), inputRows);
        const Rows rows{store, start, m, cosines.data(), sines.data(), inputRows};
        if (deltaNet)
            im.deltaNetRows(l, rows, normed.data(), projected.data(), recorded);
        else
            im.attentionRows(l, rows, normed.data(), projected.data());
        kernels::PreparedRows* gateUpRows = im.roundsRows({&L.gate, &L.up}, m, rounded);
        perToken(
            tokenWork,
            [&](int t) {
                const std::size_t row = std::size_t(t) * hidden;
                ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
                ops::rmsNorm(x.data() + row, L.postAttentionNorm.data(), hidden, c.rmsNormEps,
                             normed.data() + row);
            },
            L.gate, normed.data(), std::size_t(hidden), gateUpRows);
        im.linear({&L.gate, &L.up}, normed.data(), m, {gate.data(), up.data()}, gateUpRows);
        kernels::PreparedRows* downRows = im.roundsRows({&L.down}, m, rounded);
        perToken(
            std::size_t(m) * inner,
            [&](int t) {
                ops::swiGlu(gate.data() + std::size_t(t) * inner, up.data() + std::size_t(t) * inner, inner);
            },
            L.down, gate.data(), inner, downRows);
        im.linear({&L.down}, gate.data(), m, {projected.data()}, downRows);
    }
    cache.length_ = total;
    store.endForward(recorded);

    // The last layer's residual add, for the rows whose logits are asked for.
    const int first = allPositions ? 0 : m - 1;
    const int count = m - first;
    im.perToken(count, std::size_t(count) * std::size_t(hidden), [&](int i) {
        const std::size_t row = std::size_t(first + i) * hidden;
        ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
        ops::rmsNorm(x.data() + row, im.finalNorm.data(), hidden, c.rmsNormEps,
                     normed.data() + std::size_t(i) * hidden);
    });
    logits.resize(std::size_t(count) * c.vocabSize);
    im.linear(*im.outputHead, normed.data(), count, logits.data());

    for (auto* buffer : {&x, &normed, &projected, &gate, &up, &cosines, &sines})
        buffers::give(std::move(*buffer));
    return {};
}

void Model::Impl::parallel(std::size_t work, std::size_t count,
                           const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grain) const {
    run(*pool, work, count, fn, grain);
}

void Model::Impl::perToken(int m, std::size_t work, const std::function<void(int)>& step) const {
    // Every per-token step is independent across tokens: each runs on the pool too, else the products'
    // threads would wait on one thread for a good part of the pass.
    run(*pool, work, std::size_t(m), [&](std::size_t t0, std::size_t t1) {
        for (std::size_t t = t0; t < t1; ++t)
            step(int(t));
    });
}

void Model::Impl::perToken(int m, std::size_t work, const std::function<void(int)>& step,
                           const WeightMatrix& w, const float* x, std::size_t ldx,
                           kernels::PreparedRows* rounded) const {
    run(*pool, work, std::size_t(m), [&](std::size_t t0, std::size_t t1) {
        for (std::size_t t = t0; t < t1; ++t)
            step(int(t));
        if (rounded) kernels::prepareRows(w, x, ldx, int(t0), int(t1), isa, *rounded);
    });
}

void Model::Impl::attentionRows(int l, const Rows& rows, const float* normed, float* out) const {
    const ModelConfig& c = config;
    const LayerWeights& L = layers[std::size_t(l)];
    KVCacheState& store = rows.store;
    const int m = rows.count, start = rows.start, total = start + m;
    const int hd = c.headDim, qWidth = c.heads * hd, kvWidth = c.kvHeads * hd;
    // With output gates the product gives each head its query, then its gate.
    const int qRow = c.attentionOutputGate ? 2 * qWidth : qWidth;
    auto product = buffers::take(std::size_t(m) * qRow);
    auto q = buffers::take(std::size_t(m) * qWidth);
    auto newKeys = buffers::take(std::size_t(m) * kvWidth);
    auto newValues = buffers::take(std::size_t(m) * kvWidth);
    auto attended = buffers::take(std::size_t(m) * qWidth);

    const std::size_t half = std::size_t(c.rotaryDim / 2);
    linear({&L.q, &L.k, &L.v}, normed, m, {product.data(), newKeys.data(), newValues.data()},
           rows.normedRows);
    // The new positions join the cache; attention below reads every position from there.
    perToken(m, std::size_t(m) * std::size_t(qWidth + 2 * kvWidth), [&](int t) {
        const float* cosT = rows.cosines + std::size_t(t) * half;
        const float* sinT = rows.sines + std::size_t(t) * half;
        for (int h = 0; h < c.heads; ++h) {
            float* query = q.data() + std::size_t(t) * qWidth + std::size_t(h) * hd;
            const float* from = product.data() + std::size_t(t) * qRow + std::size_t(h) * (qRow / c.heads);
            std::copy(from, from + hd, query);
            L.finishQuery(h, c, cosT, sinT, query);
        }
        for (int h = 0; h < c.kvHeads; ++h) {
            float* k = newKeys.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
            float* v = newValues.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
            L.finishKeyValue(h, c, cosT, sinT, k, v);
            kernels::storeKey(store.keys(l, h), hd, start + t, k, isa);
            kernels::storeValue(store.values(l, h), hd, start + t, v, isa);
        }
    });

    // Causal attention by key-value head and block of queries. The cached halves of each key-value
    // head are widened once for all its query heads, keys dimension by dimension so that the score
    // product takes them as they are. A task stacks its block's queries of every head in the group as
    // the rows of one product over the positions the block's last query sees (the future past that is
    // never computed, the rest of it masked), takes the softmax, then the weighted sum of values.
    const float scale = float(1.0 / std::sqrt(double(hd)));
    const int group = c.heads / c.kvHeads;
    const std::size_t headFloats = std::size_t(total) * std::size_t(hd);
    auto keys = buffers::take(std::size_t(c.kvHeads) * headFloats);
    auto values = buffers::take(keys.size());
    run(*pool, 2 * std::size_t(c.kvHeads) * headFloats, std::size_t(c.kvHeads),
        [&](std::size_t h0, std::size_t h1) {
            for (std::size_t h = h0; h < h1; ++h) {
                kernels::widenKeys(store.keys(l, int(h)), hd, total, keys.data() + h * headFloats,
                                   std::size_t(total), isa);
                kernels::widenValues(store.values(l, int(h)), hd, total, values.data() + h * headFloats, isa);
            }
        });
    const int block = queryBlock(m, group, c.kvHeads, pool->size());
    const int blocks = (m + block - 1) / block;
    const std::size_t stackedRows = std::size_t(block) * std::size_t(group);
    run(*pool, std::size_t(m) * std::size_t(total) * std::size_t(qWidth) * 2,
        std::size_t(c.kvHeads) * std::size_t(blocks), [&](std::size_t i0, std::size_t i1) {
            auto scratch = buffers::take(stackedRows * (2 * std::size_t(hd) + std::size_t(total)));
            float* stacked = scratch.data();
            float* sums = stacked + stackedRows * std::size_t(hd);
            float* scores = sums + stackedRows * std::size_t(hd);
            for (std::size_t i = i0; i < i1; ++i) {
                // The largest tasks (the last blocks) first, so that the small ones even out the end.
                const int kvh = int(i % std::size_t(c.kvHeads));
                const int t0 = (blocks - 1 - int(i / std::size_t(c.kvHeads))) * block;
                const int count = std::min(block, m - t0), seen = start + t0 + count, n = count * group;
                // Row r: query t0 + r / group of head kvh · group + r % group.
                const std::size_t firstHead = std::size_t(kvh) * std::size_t(group) * std::size_t(hd);
                for (int t = 0; t < count; ++t)
                    std::copy_n(q.data() + std::size_t(t0 + t) * qWidth + firstHead, std::size_t(group) * hd,
                                stacked + std::size_t(t) * group * hd);
                runtime::blas::gemm(n, seen, hd, stacked, hd, keys.data() + std::size_t(kvh) * headFloats,
                                    total, scores, seen);
                for (int r = 0; r < n; ++r) {
                    float* row = scores + std::size_t(r) * seen;
                    const int visible = start + t0 + r / group + 1;
                    kernels::softmaxRows(row, 1, visible, scale, isa);
                    std::fill(row + visible, row + seen, 0.0f);
                }
                runtime::blas::gemm(n, hd, seen, scores, seen, values.data() + std::size_t(kvh) * headFloats,
                                    hd, sums, hd);
                for (int t = 0; t < count; ++t)
                    std::copy_n(sums + std::size_t(t) * group * hd, std::size_t(group) * hd,
                                attended.data() + std::size_t(t0 + t) * qWidth + firstHead);
            }
            buffers::give(std::move(scratch));
        });
    // The gates round the rows they finish for the output product.
    kernels::PreparedRows rounded;
    kernels::PreparedRows* outputRows = c.attentionOutputGate ? roundsRows({&L.o}, m, rounded) : nullptr;
    if (c.attentionOutputGate)
        perToken(
            m, std::size_t(m) * std::size_t(qWidth),
            [&](int t) {
                for (int h = 0; h < c.heads; ++h)
                    ops::gateHead(attended.data() + std::size_t(t) * qWidth + std::size_t(h) * hd,
                                  product.data() + std::size_t(t) * qRow + std::size_t(h) * 2 * hd + hd, hd);
            },
            L.o, attended.data(), std::size_t(qWidth), outputRows);
    linear({&L.o}, attended.data(), m, {out}, outputRows);
    for (auto* buffer : {&product, &q, &newKeys, &newValues, &attended, &keys, &values})
        buffers::give(std::move(*buffer));
}

KVCache::KVCache(const Model& model)
    : layers_(model.config().layers), rowFloats_(model.config().kvHeads * model.config().headDim),
      state_(std::make_unique<KVCacheState>(model.config(), model.threads())) {}

KVCache::~KVCache() = default;

std::size_t KVCache::bytes() const {
    return state_->bytes();
}

void KVCache::checkpoint() {
    state_->mark(length_);
}

Status Model::rewind(KVCache& cache, int length) const {
    KVCacheState& store = *cache.state_;
    const KVCacheState::Checkpoint& mark = store.checkpoint;
    if (!store.fits(impl_->config)) return Error{"the key-value cache belongs to another model"};
    if (!mark.marked || length < mark.length || length > cache.length_)
        return Error{"the cache cannot go back to " + std::to_string(length) + " positions"};
    const int rows = length - mark.length;
    if (mark.forwarded && rows < mark.rows) impl_->rewindDeltaNet(store, rows);
    store.checkpoint.marked = false;
    cache.length_ = length;
    return {};
}

} // namespace quorvel::lm
