#include "quorvel/lm/Model.h"

#include <algorithm>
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
// Queries attended to at once in a prompt pass (see forward).
constexpr int kQueryBlock = 64;
// Rows per thread-pool chunk in the fused single-token product.
constexpr std::size_t kRowGrain = 16;
// Below this many multiply-adds a product runs on the calling thread: waking workers would cost more.
constexpr std::size_t kParallelWork = 1 << 17;

void run(runtime::ThreadPool& pool, std::size_t work, std::size_t count,
         const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grain = 1) {
    if (work < kParallelWork)
        fn(0, count);
    else
        pool.parallelFor(count, fn, grain);
}

// `offset` into a vector the model may not have (a bias, a head norm), or null without it.
const float* orNull(const std::vector<float>& v, std::size_t offset = 0) {
    return v.empty() ? nullptr : v.data() + offset;
}

} // namespace

void LayerWeights::finishQuery(int head, int headDim, double eps, const float* cosines, const float* sines,
                               float* q) const {
    ops::finishHead(q, orNull(qBias, std::size_t(head) * headDim), orNull(qNorm), headDim, eps, cosines,
                    sines);
}

void LayerWeights::finishKeyValue(int head, int headDim, double eps, const float* cosines, const float* sines,
                                  float* k, float* v) const {
    const std::size_t offset = std::size_t(head) * headDim;
    ops::finishHead(k, orNull(kBias, offset), orNull(kNorm), headDim, eps, cosines, sines);
    if (const float* bias = orNull(vBias, offset))
        for (int i = 0; i < headDim; ++i)
            v[i] += bias[i];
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
    for (const auto& layer : impl_->layers)
        for (const WeightMatrix* w :
             {&layer.q, &layer.k, &layer.v, &layer.o, &layer.gate, &layer.up, &layer.down})
            total += w->bytes();
    return total;
}

Result<std::shared_ptr<const Model>> Model::load(const std::string& folder, const LoadOptions& options) {
    auto config = ModelConfig::load(folder);
    if (!config) return Error{config.error()};
    auto tensors = runtime::TensorStore::openFolder(folder);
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

void Model::Impl::linear(std::initializer_list<const WeightMatrix*> ws, const float* x, int m,
                         std::initializer_list<float*> ys) const {
    const WeightMatrix& first = **ws.begin();
    const bool together = m > 1 && std::all_of(ws.begin(), ws.end(), [&](const WeightMatrix* w) {
                              return kernels::takesRows(*w) && kernels::samePreparation(*w, first);
                          });
    if (!together) {
        for (std::size_t i = 0; i < ws.size(); ++i)
            linear(*ws.begin()[i], x, m, ys.begin()[i]);
        return;
    }
    // Integer products on the packed weights, the input rounded once to three planes of int8 codes
    // (fewer would move logits well past float rounding, see Activations), then every matrix's
    // tiles in one share-out.
    kernels::PreparedRows rows;
    rows.shape(first, m, kernels::Activations::Int8Triple);
    run(*pool, std::size_t(m) * std::size_t(first.cols), std::size_t(m), [&](std::size_t t0, std::size_t t1) {
        kernels::prepareRows(first, x, std::size_t(first.cols), int(t0), int(t1), isa, rows);
    });
    constexpr std::size_t tile = PackedLayout::kTileRows;
    std::size_t tiles = 0, work = 0;
    for (const WeightMatrix* w : ws) {
        tiles += std::size_t(w->rows) / tile;
        work += std::size_t(m) * std::size_t(w->rows) * std::size_t(w->cols);
    }
    run(*pool, work, tiles, [&](std::size_t begin, std::size_t end) {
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
    });
}

Status Model::forward(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits,
                      bool allPositions) const {
    const Impl& im = *impl_;
    const ModelConfig& c = im.config;
    const int m = int(tokens.size());
    if (m == 0) return Error{"no tokens to process"};
    if (cache.layers_ != c.layers || cache.rowFloats_ != c.kvHeads * c.headDim)
        return Error{"the key-value cache belongs to another model"};
    for (const int token : tokens)
        if (token < 0 || token >= c.vocabSize)
            return Error{"token id " + std::to_string(token) + " is outside the vocabulary"};

    KVCacheState& store = *cache.state_;
    const int start = cache.length_;
    const int total = start + m;
    store.reserve(total, start);
    store.fitThreads(im.pool->size());
    if (m == 1) {
        im.decodeOne(tokens[0], store, start, logits);
        cache.length_ = total;
        return {};
    }

    const int hidden = c.hiddenSize, hd = c.headDim;
    const int qWidth = c.heads * hd, kvWidth = c.kvHeads * hd;
    auto x = buffers::take(std::size_t(m) * hidden);
    auto normed = buffers::take(std::size_t(m) * hidden);
    auto q = buffers::take(std::size_t(m) * qWidth);
    auto newKeys = buffers::take(std::size_t(m) * kvWidth);
    auto newValues = buffers::take(std::size_t(m) * kvWidth);
    auto attended = buffers::take(std::size_t(m) * qWidth);
    auto projected = buffers::take(std::size_t(m) * hidden);
    auto gate = buffers::take(std::size_t(m) * c.intermediateSize);
    auto up = buffers::take(std::size_t(m) * c.intermediateSize);

    const std::size_t tokenWork = std::size_t(m) * std::size_t(hidden);
    // Every per-token step below is independent across tokens: each runs on the pool too, else the
    // products' threads would wait on one thread for a good part of the pass.
    const auto perToken = [&](std::size_t work, const std::function<void(int)>& step) {
        run(*im.pool, work, std::size_t(m), [&](std::size_t t0, std::size_t t1) {
            for (std::size_t t = t0; t < t1; ++t)
                step(int(t));
        });
    };
    perToken(tokenWork, [&](int t) {
        im.embedding.dequantizeRows(tokens[std::size_t(t)], tokens[std::size_t(t)] + 1,
                                    x.data() + std::size_t(t) * hidden);
    });

    const float scale = float(1.0 / std::sqrt(double(hd)));
    const int group = c.heads / c.kvHeads;
    const std::size_t half = std::size_t(hd / 2);
    std::vector<float> cosines(std::size_t(m) * half), sines(std::size_t(m) * half);
    for (int t = 0; t < m; ++t)
        ops::rotaryAngles(start + t, im.inverseFrequencies, cosines.data() + std::size_t(t) * half,
                          sines.data() + std::size_t(t) * half);
    for (int l = 0; l < c.layers; ++l) {
        const LayerWeights& L = im.layers[std::size_t(l)];
        perToken(tokenWork, [&](int t) {
            ops::rmsNorm(x.data() + std::size_t(t) * hidden, L.inputNorm.data(), hidden, c.rmsNormEps,
                         normed.data() + std::size_t(t) * hidden);
        });
        im.linear({&L.q, &L.k, &L.v}, normed.data(), m, {q.data(), newKeys.data(), newValues.data()});
        // The new positions join the cache; attention below reads every position from there.
        perToken(std::size_t(m) * std::size_t(qWidth + 2 * kvWidth), [&](int t) {
            const float* cosT = cosines.data() + std::size_t(t) * half;
            const float* sinT = sines.data() + std::size_t(t) * half;
            for (int h = 0; h < c.heads; ++h)
                L.finishQuery(h, hd, c.rmsNormEps, cosT, sinT,
                              q.data() + std::size_t(t) * qWidth + std::size_t(h) * hd);
            for (int h = 0; h < c.kvHeads; ++h) {
                float* k = newKeys.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
                float* v = newValues.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
                L.finishKeyValue(h, hd, c.rmsNormEps, cosT, sinT, k, v);
                kernels::storeKey(store.keys(l, h), hd, start + t, k);
                kernels::storeValue(store.values(l, h), hd, start + t, v);
            }
        });

        // Causal attention, one head per pool chunk: scores = Q·Kᵀ over every cached position, the
        // future masked, softmax, then the weighted sum of values. The matrix products take floats, so
        // each key-value head's cached halves are widened once for the query heads that share it.
        // Queries go in blocks, each over the positions the last of them sees: the products skip most
        // of the future instead of computing it and masking it.
        run(*im.pool, std::size_t(m) * std::size_t(total) * std::size_t(qWidth) * 2, std::size_t(c.heads),
            [&](std::size_t h0, std::size_t h1) {
                std::vector<float> scores(std::size_t(m) * total), keys(std::size_t(total) * hd),
                    values(keys.size());
                int unpacked = -1;
                for (std::size_t h = h0; h < h1; ++h) {
                    const int kvh = int(h) / group;
                    if (kvh != unpacked) {
                        kernels::unpackKeys(store.keys(l, kvh), hd, total, keys.data());
                        kernels::unpackValues(store.values(l, kvh), hd, total, values.data());
                    }
                    unpacked = kvh;
                    for (int t0 = 0; t0 < m; t0 += kQueryBlock) {
                        const int rows = std::min(kQueryBlock, m - t0), seen = start + t0 + rows;
                        float* block = scores.data() + std::size_t(t0) * total;
                        runtime::blas::gemmTransB(rows, seen, hd,
                                                  q.data() + std::size_t(t0) * qWidth + h * hd, qWidth,
                                                  keys.data(), hd, block, total);
                        for (int t = t0; t < t0 + rows; ++t) {
                            float* row = scores.data() + std::size_t(t) * total;
                            const int visible = start + t + 1;
                            kernels::softmaxRows(row, 1, visible, scale, im.isa);
                            std::fill(row + visible, row + seen, 0.0f);
                        }
                        runtime::blas::gemm(rows, hd, seen, block, total, values.data(), hd,
                                            attended.data() + std::size_t(t0) * qWidth + h * hd, qWidth);
                    }
                }
            });
        im.linear(L.o, attended.data(), m, projected.data());
        perToken(tokenWork, [&](int t) {
            const std::size_t row = std::size_t(t) * hidden;
            ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
            ops::rmsNorm(x.data() + row, L.postAttentionNorm.data(), hidden, c.rmsNormEps,
                         normed.data() + row);
        });
        im.linear({&L.gate, &L.up}, normed.data(), m, {gate.data(), up.data()});
        const std::size_t inner = std::size_t(c.intermediateSize);
        perToken(std::size_t(m) * inner, [&](int t) {
            ops::swiGlu(gate.data() + std::size_t(t) * inner, up.data() + std::size_t(t) * inner, inner);
        });
        im.linear(L.down, gate.data(), m, projected.data());
        perToken(tokenWork, [&](int t) {
            const std::size_t row = std::size_t(t) * hidden;
            ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
        });
    }
    cache.length_ = total;

    const int first = allPositions ? 0 : m - 1;
    const int rows = m - first;
    for (int t = first; t < m; ++t)
        ops::rmsNorm(x.data() + std::size_t(t) * hidden, im.finalNorm.data(), hidden, c.rmsNormEps,
                     normed.data() + std::size_t(t - first) * hidden);
    logits.resize(std::size_t(rows) * c.vocabSize);
    im.linear(*im.outputHead, normed.data(), rows, logits.data());

    for (auto* buffer : {&x, &normed, &q, &newKeys, &newValues, &attended, &projected, &gate, &up})
        buffers::give(std::move(*buffer));
    return {};
}

KVCache::KVCache(const Model& model)
    : layers_(model.config().layers), rowFloats_(model.config().kvHeads * model.config().headDim),
      state_(std::make_unique<KVCacheState>(model.config(), model.threads())) {}

KVCache::~KVCache() = default;

std::size_t KVCache::bytes() const {
    return state_->bytes();
}

} // namespace quorvel::lm
