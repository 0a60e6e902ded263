#pragma once
// A decoder-only transformer (Qwen3, Qwen2, Llama) loaded from a model folder.
//
//   auto model = Model::load("/models/llm/flash");
//   KVCache cache(**model);
//   std::vector<float> logits;
//   (*model)->forward(promptIds, cache, logits);   // appends to the cache, logits of the last token
//
// A Model is immutable after loading and may be shared; a KVCache belongs to one generation.
// forward() may be called from several threads at once only with different caches: calls share
// the model's thread pool, which runs one job at a time.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/Result.h"
#include "quorvel/runtime/SafeTensors.h"

namespace quorvel::runtime {
class ThreadPool;
}

namespace quorvel::lm {

class KVCache;
struct KVCacheState;

struct LoadOptions {
    int threads = 0; // 0: one per hardware thread
};

class Model {
public:
    static runtime::Result<std::shared_ptr<const Model>> load(const std::string& folder,
                                                              const LoadOptions& options = {});
    // From a configuration and tensors already opened (tests and benchmarks build these in memory).
    static runtime::Result<std::shared_ptr<const Model>>
    fromTensors(const ModelConfig& config, runtime::TensorStore tensors, const LoadOptions& options = {});
    ~Model();

    const ModelConfig& config() const;
    // Bytes of weights one decoded token reads (output head included).
    std::size_t bytesPerToken() const;
    int threads() const;

    // Runs `tokens` at the positions after the cache's contents and appends their keys and values.
    // `logits` receives the last token's logits (vocabSize), or every token's when `allPositions`.
    runtime::Status forward(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits,
                            bool allPositions = false) const;

    struct Impl;

private:
    explicit Model(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend class KVCache;
};

// Keys and values of every processed position, growing without a bound; its buffers return to the
// runtime's buffer cache (see Memory.h) when it is destroyed.
class KVCache {
public:
    explicit KVCache(const Model& model);
    ~KVCache();
    KVCache(const KVCache&) = delete;
    KVCache& operator=(const KVCache&) = delete;

    int length() const { return length_; }
    std::size_t bytes() const;

private:
    friend class Model;

    int layers_ = 0;
    int rowFloats_ = 0; // kvHeads · headDim
    int length_ = 0;
    std::unique_ptr<KVCacheState> state_;
};

} // namespace quorvel::lm
