#include "quorvel/lm/Model.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "BufferCache.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "PackedRows.h"
#include "ProductPieces.h"
#include "ReadyFlag.h"
#include "quorvel/runtime/Blas.h"

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;
using runtime::Status;

namespace {

// Rows of a weight matrix dequantised at once during prefill: large enough for sgemm to run near
// its peak, small enough to stay in cache.
constexpr int kTileRows = 64;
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

// Rows of a per-token step a thread takes at a time (stepThenLinear).
constexpr int kStepBlock = 8;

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
    ProductPieces pieces(ws, m, pool->size());
    if (pieces.work() < kParallelWork)
        pieces.run(*rounded, ys, isa);
    else
        pool->parallelRegion([&](int) { pieces.run(*rounded, ys, isa); });
}

void Model::Impl::stepThenLinear(int m, std::size_t work, const std::function<void(int)>& step,
                                 std::initializer_list<const WeightMatrix*> ws, const float* x,
                                 std::initializer_list<float*> ys, kernels::PreparedRows& rounded) const {
    const WeightMatrix& first = **ws.begin();
    if (!roundsRows(ws, m, rounded)) {
        perToken(m, work, step);
        return linear(ws, x, m, ys);
    }
    // First the rows stepped and rounded, a few an item; then the products, every thread starting on
    // them once every row is ready: a thread goes on from the rows to the products without the
    // wake-up and the wait of a job boundary.
    ProductPieces pieces(ws, m, pool->size());
    work += pieces.work();
    const int blocks = (m + kStepBlock - 1) / kStepBlock;
    std::atomic<int> nextBlock{0}, blocksDone{0};
    const auto drain = [&] {
        for (int b; (b = nextBlock.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
            const int t0 = b * kStepBlock, t1 = std::min(m, t0 + kStepBlock);
            for (int t = t0; t < t1; ++t)
                step(t);
            kernels::prepareRows(first, x, std::size_t(first.cols), t0, t1, isa, rounded);
            blocksDone.fetch_add(1, std::memory_order_acq_rel);
        }
        awaitCount(blocksDone, blocks);
        pieces.run(rounded, ys, isa);
    };
    if (work < kParallelWork)
        drain();
    else
        pool->parallelRegion([&](int) { drain(); });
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

    // Each per-token step runs with the products that read the rows it writes, and the residual add
    // of a layer's last product joins the next layer's first norm.
    const std::size_t inner = std::size_t(c.intermediateSize);
    kernels::PreparedRows rounded; // each step's rows for the products after it
    for (int l = 0; l < c.layers; ++l) {
        const LayerWeights& L = im.layers[std::size_t(l)];
        const std::function<void(int)> inputStep = [&](int t) {
            const std::size_t row = std::size_t(t) * hidden;
            if (l > 0) ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
            ops::rmsNorm(x.data() + row, L.inputNorm.data(), hidden, c.rmsNormEps, normed.data() + row);
        };
        const Rows rows{store, start, m, cosines.data(), sines.data(), inputStep, tokenWork, rounded};
        if (L.kind == LayerKind::DeltaNet)
            im.deltaNetRows(l, rows, normed.data(), projected.data(), recorded);
        else
            im.attentionRows(l, rows, normed.data(), projected.data());
        im.stepThenLinear(
            m, tokenWork,
            [&](int t) {
                const std::size_t row = std::size_t(t) * hidden;
                ops::addInto(x.data() + row, projected.data() + row, std::size_t(hidden));
                ops::rmsNorm(x.data() + row, L.postAttentionNorm.data(), hidden, c.rmsNormEps,
                             normed.data() + row);
            },
            {&L.gate, &L.up}, normed.data(), {gate.data(), up.data()}, rounded);
        im.stepThenLinear(
            m, std::size_t(m) * inner,
            [&](int t) {
                ops::swiGlu(gate.data() + std::size_t(t) * inner, up.data() + std::size_t(t) * inner, inner);
            },
            {&L.down}, gate.data(), {projected.data()}, rounded);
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

Status Model::copyCache(const KVCache& from, KVCache& to) const {
    if (!from.state_->fits(impl_->config) || !to.state_->fits(impl_->config))
        return Error{"the key-value cache belongs to another model"};
    if (&from == &to) return {};
    to.state_->copyFrom(*from.state_, from.length_, *impl_->pool);
    to.length_ = from.length_;
    return {};
}

} // namespace quorvel::lm
