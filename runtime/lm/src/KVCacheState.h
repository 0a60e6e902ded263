#pragma once
// What one generation keeps between forward passes: the keys and values of every position, and the
// working areas of single-token decode, so that a decoded token allocates nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernels.h"
#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/WorkPhase.h"

namespace quorvel::lm {

// Items of one product step over the rows of up to three matrices, none straddling two matrices.
struct RowItems {
    static constexpr int kMaxMatrices = 3;
    int matrices = 0;
    int rowsPerItem = 0;
    std::array<int, kMaxMatrices> rows{};
    std::array<int, kMaxMatrices + 1> firstItem{}; // matrix i's items: [firstItem[i], firstItem[i + 1])

    RowItems() = default;
    // Several items per thread, so that threads finishing early take over the rest.
    RowItems(std::initializer_list<int> matrixRows, int threads);
    int items() const { return firstItem[std::size_t(matrices)]; }
    struct Range {
        int matrix, r0, r1;
    };
    Range locate(int item) const;
};

// One pool slot's own scratch (see ThreadPool::parallelRegion).
struct SlotScratch {
    std::vector<float> normed; // this slot's copy of the normalised input of a step
    std::vector<float> rows;   // an item's products before they are added in
    std::vector<float> scores; // group × capacity
    std::array<kernels::PreparedInput, RowItems::kMaxMatrices> prepared;
};

struct DecodeScratch {
    static constexpr int kStepsPerLayer = 5;
    std::vector<float> x, q, k, v, attended, gate;
    std::vector<float> cosines, sines;
    RowItems qkv, output, gateUp, down, head;
    std::vector<SlotScratch> slots;
    std::unique_ptr<runtime::WorkPhase[]> phases; // five per layer, then the output head
};

struct KVCacheState {
    KVCacheState(const ModelConfig& config, int threads);
    ~KVCacheState();
    KVCacheState(const KVCacheState&) = delete;
    KVCacheState& operator=(const KVCacheState&) = delete;

    // Scratch for this many pool slots (a cache may move to a model with more threads).
    void fitThreads(int threads);
    // Room for `positions`, keeping the first `length`.
    void reserve(int positions, int length);
    std::size_t bytes() const;

    // Head-major: one head's positions follow each other, so that attention streams them; keys in
    // the blocks Attention.h describes. IEEE half precision: decode reads the whole cache for every
    // token, and at a few hundred positions that is a fifth of what the weights take.
    std::uint16_t* keys(int layer, int head) {
        return keys_[std::size_t(layer)].data() + std::size_t(head) * capacity_ * headDim_;
    }
    std::uint16_t* values(int layer, int head) {
        return values_[std::size_t(layer)].data() + std::size_t(head) * capacity_ * headDim_;
    }

    DecodeScratch decode;

private:
    int kvHeads_, headDim_, group_, hiddenSize_ = 0;
    int capacity_ = 0;
    std::vector<std::vector<std::uint16_t>> keys_, values_; // per layer: kvHeads × capacity × headDim
};

} // namespace quorvel::lm
