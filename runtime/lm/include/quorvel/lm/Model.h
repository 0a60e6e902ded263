#pragma once
// A decoder-only transformer (Qwen3, Qwen2, Llama, and Qwen3.5's hybrid of Gated DeltaNet and gated
// attention layers) loaded from a model folder.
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
    // Generations draft the tokens that copy the prompt and check them in one pass (see Generate.h);
    // the text is the same either way.
    bool copyAwareDecoding = true;
    // The prompt pass rounds its input to one plane of int8 codes per row, as decoding does, in place
    // of three (within float rounding of exact floats): about three times less integer work. Its
    // logits then move by int8 rounding, so a prompt given in pieces, or token by token, no longer
    // gives the logits of one pass to float rounding. Polish turns it on.
    bool int8PromptPass = false;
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
    // Bytes of memory one decoded token moves: every weight (output head included) read once, and the
    // DeltaNet layers' recurrent state read and written back.
    std::size_t bytesPerToken() const;
    int threads() const;
    bool copyAwareDecoding() const;
    bool int8PromptPass() const;

    // Runs `tokens` at the positions after the cache's contents and appends their keys and values.
    // `logits` receives the last token's logits (vocabSize), or every token's when `allPositions`.
    runtime::Status forward(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits,
                            bool allPositions = false) const;

    // The most tokens decode() takes at once.
    static constexpr int kMaxDecodeRows = 16;
    // Runs up to kMaxDecodeRows tokens, as forward() does, with single-token decoding's arithmetic:
    // every row's logits (all of them go into `logits`) are exactly those of decoding the tokens one at
    // a time, while the weights are read from memory once for all of them. Copy-aware decoding checks
    // its drafts so, and its tokens are then those of plain decoding.
    runtime::Status decode(std::span<const int> tokens, KVCache& cache, std::vector<float>& logits) const;

    // Takes the cache back to `length` positions, which must lie between its checkpoint (see
    // KVCache::checkpoint) and its length: the positions the forward() after the checkpoint added
    // and the state they left (the DeltaNet layers' too) are dropped. Fails, changing nothing, past
    // those bounds or once a second forward() has run since the checkpoint.
    runtime::Status rewind(KVCache& cache, int length) const;

    // Makes `to` hold what `from` holds, both caches of this model: the positions and the state they
    // left, so that `to` goes on from there as `from` would. A prompt's fixed start runs once, and
    // every prompt that begins with it starts from a copy.
    runtime::Status copyCache(const KVCache& from, KVCache& to) const;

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
    // Marks the cache as it is, for Model::rewind after the next forward().
    void checkpoint();

private:
    friend class Model;
    friend struct Model::Impl;

    int layers_ = 0;
    int rowFloats_ = 0; // kvHeads · headDim
    int length_ = 0;
    std::unique_ptr<KVCacheState> state_;
};

} // namespace quorvel::lm
