#pragma once
// The loaded model's weights and the operations its forward pass is made of.
#include <initializer_list>
#include <memory>
#include <vector>

#include "Kernels.h"
#include "WeightMatrix.h"
#include "quorvel/lm/Model.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::lm {

struct KVCacheState;

struct LayerWeights {
    std::vector<float> inputNorm, postAttentionNorm, qNorm, kNorm; // q/k norms: Qwen3 only
    std::vector<float> qBias, kBias, vBias;                        // Qwen2 or attention_bias
    WeightMatrix q, k, v, o, gate, up, down;

    // Query head `head` (at q) after its product: its bias, the head norm, then the rotation by the
    // position's angles.
    void finishQuery(int head, int headDim, double eps, const float* cosines, const float* sines,
                     float* q) const;
    // Key-value head `head`'s new key (at k, finished as a query head is) and value (its bias).
    void finishKeyValue(int head, int headDim, double eps, const float* cosines, const float* sines, float* k,
                        float* v) const;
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

    // y[m × w.rows] = x[m × w.cols] · Wᵀ: a fused product per row for one token; for several, integer
    // products with several rows on packed matrices (PackedRows.h), else dequantised tiles and sgemm.
    void linear(const WeightMatrix& w, const float* x, int m, float* y) const;
    // The same for several matrices of one input (the query, key and value products; gate and up):
    // the input is rounded once for all that share a layout, and their rows share the pool at once.
    void linear(std::initializer_list<const WeightMatrix*> ws, const float* x, int m,
                std::initializer_list<float*> ys) const;
    // One token at `position` through every layer, its key and value appended to the cache's
    // storage (the caller moves the cache's length), and its logits.
    void decodeOne(int token, KVCacheState& cache, int position, std::vector<float>& logits) const;
};

// Reads the weights the configuration calls for, naming every tensor that is missing, unexpected
// or of the wrong shape.
runtime::Status loadWeights(Model::Impl& impl);
std::vector<double> rotaryFrequencies(const ModelConfig& config);

} // namespace quorvel::lm
