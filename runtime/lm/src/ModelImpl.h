#pragma once
// The loaded model's weights and the operations its forward pass is made of.
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "Kernels.h"
#include "WeightMatrix.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::lm {

struct KVCacheState;
namespace kernels {
struct PreparedRows;
}

// What a Gated DeltaNet layer has besides its output product (LayerWeights::o) and MLP.
struct DeltaNetWeights {
    // The input products: the convolution's channels (queries, keys, values), the gated norm's z, and
    // each value head's update strength b and decay input a.
    WeightMatrix qkv, z, b, a;
    std::vector<float> convTaps; // tap j of every channel at j · channels, the newest input's last
    std::vector<float> negA;     // −exp(A_log) per value head
    std::vector<float> dtBias;   // per value head
    std::vector<float> norm;     // the gated norm's weight, valueDim
};

struct LayerWeights {
    LayerKind kind = LayerKind::Attention;
    std::vector<float> inputNorm, postAttentionNorm, qNorm, kNorm; // q/k norms: Qwen3 and Qwen3.5
    std::vector<float> qBias, kBias, vBias;                        // Qwen2 or attention_bias
    // q: with an output gate, each head's query rows then its gate rows. o: attention's or the
    // DeltaNet's output product.
    WeightMatrix q, k, v, o, gate, up, down;
    DeltaNetWeights deltaNet;

    // Query head `head` (at q) after its product: its bias, the head norm, then the rotation by the
    // position's angles.
    void finishQuery(int head, const ModelConfig& c, const float* cosines, const float* sines,
                     float* q) const;
    // Key-value head `head`'s new key (at k, finished as a query head is) and value (its bias).
    void finishKeyValue(int head, const ModelConfig& c, const float* cosines, const float* sines, float* k,
                        float* v) const;
    // The matrices one token reads in this layer, output head aside.
    std::vector<const WeightMatrix*> matrices() const;
};

// The rows of one prompt pass: `count` tokens from position `start` of the cache, with their rotary
// angles (rotaryDim / 2 cosines and sines a row). `inputStep(t)` writes row t of the layer's normed
// input (`stepWork` multiply-adds in all): the layer runs it with its input products (stepThenLinear).
struct Rows {
    KVCacheState& store;
    int start;
    int count;
    const float* cosines;
    const float* sines;
    const std::function<void(int)>& inputStep;
    std::size_t stepWork;
    kernels::PreparedRows& rounded; // room for a step's rounded rows (stepThenLinear)
};

struct Model::Impl {
    ModelConfig config;
    runtime::TensorStore tensors; // owns the mapped data the matrices point into
    WeightMatrix embedding;
    WeightMatrix separateHead;                // unused when the head is tied to the embedding
    const WeightMatrix* outputHead = nullptr; // &embedding or &separateHead
    std::vector<float> finalNorm;
    std::vector<LayerWeights> layers;
    std::vector<double> inverseFrequencies; // headDim / 2 rotary frequencies, scaling applied
    std::unique_ptr<runtime::ThreadPool> pool;
    kernels::Isa isa = kernels::Isa::Scalar;
    bool copyAware = false;
    bool int8Prompt = false; // the prompt pass's input in one plane of codes (LoadOptions)

    // y[m × w.rows] = x[m × w.cols] · Wᵀ: a fused product per row for one token; for several, integer
    // products with several rows on packed matrices (PackedRows.h), else dequantised tiles and sgemm.
    void linear(const WeightMatrix& w, const float* x, int m, float* y) const;
    // The same for several matrices of one input (the query, key and value products; gate and up):
    // the input is rounded once for all that share a layout, and their rows share the pool at once.
    // `rounded`, when given, holds x already rounded as roundsRows shaped it.
    void linear(std::initializer_list<const WeightMatrix*> ws, const float* x, int m,
                std::initializer_list<float*> ys, const kernels::PreparedRows* rounded = nullptr) const;
    // step(t) for each of m tokens (`work` multiply-adds in all), writing row t of x (rows of
    // ws[0].cols floats), then y_i = x · W_iᵀ as linear() computes them, in one pool job: the rows go
    // in blocks, each rounded by the thread that stepped it, and each block's products start as soon
    // as its rows are ready instead of after a wait for every row.
    void stepThenLinear(int m, std::size_t work, const std::function<void(int)>& step,
                        std::initializer_list<const WeightMatrix*> ws, const float* x,
                        std::initializer_list<float*> ys, kernels::PreparedRows& rounded) const;
    // Whether the products of ws over m rows read one rounding of their input. If so, shapes `rows`
    // for it and returns them, for the step that writes the input to round each row as it finishes
    // it (prepareRows) in the same pool job: a job of its own would cost a wake-up and a wait.
    kernels::PreparedRows* roundsRows(std::initializer_list<const WeightMatrix*> ws, int m,
                                      kernels::PreparedRows& rows) const;
    // Why `tokens` cannot run on `cache`, if they cannot.
    runtime::Status check(std::span<const int> tokens, const KVCache& cache) const;
    // fn(begin, end) over [0, count) on the pool, or on this thread alone below a few hundred thousand
    // multiply-adds of `work`.
    void parallel(std::size_t work, std::size_t count,
                  const std::function<void(std::size_t, std::size_t)>& fn, std::size_t grain = 1) const;
    // step(t) for each of m tokens, on the pool as `parallel` decides.
    void perToken(int m, std::size_t work, const std::function<void(int)>& step) const;
    // The prompt pass's mixing step of layer l over the rows' normed inputs ([count × hidden], which
    // rows.inputStep writes into `normed` as the layer's input products take them): its
    // output before the residual addition into `out`, the keys and values or the DeltaNet state moved
    // on in the cache. `recorded`: the pass after a checkpoint (see KVCacheState::beginForward).
    void attentionRows(int l, const Rows& rows, const float* normed, float* out) const;
    void deltaNetRows(int l, const Rows& rows, const float* normed, float* out, bool recorded) const;
    // Tokens at `position` on (at most kMaxDecodeRows) through every layer as single-token decode runs
    // them, their keys and values appended to the cache's storage (the caller moves the cache's
    // length), and every row's logits.
    void decodeRows(std::span<const int> tokens, KVCacheState& cache, int position,
                    std::vector<float>& logits, bool recorded) const;
    // The DeltaNet layers' states back to `rows` of the rows recorded since the cache's checkpoint.
    void rewindDeltaNet(KVCacheState& cache, int rows) const;
};

// Reads the weights the configuration calls for, naming every tensor that is missing, unexpected
// or of the wrong shape.
runtime::Status loadWeights(Model::Impl& impl);
// What a folder's store leaves out for this configuration: a multimodal checkpoint's vision encoder.
runtime::TensorStore::SkippedPrefixes skippedTensors(const ModelConfig& config);
std::vector<double> rotaryFrequencies(const ModelConfig& config);

} // namespace quorvel::lm
