#pragma once
// What one generation keeps between forward passes: the keys and values of every position, and the
// working areas of single-token decode, so that a decoded token allocates nothing.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernels.h"
#include "LineCounter.h"
#include "PackedRows.h"
#include "StagedInput.h"
#include "quorvel/lm/Model.h"
#include "quorvel/lm/ModelConfig.h"
#include "quorvel/runtime/ThreadPool.h"
#include "quorvel/runtime/WorkPhase.h"

namespace quorvel::lm {

// Items of one product step over a matrix's rows.
struct RowItems {
    int rows = 0;
    int rowsPerItem = 0;

    RowItems() = default;
    // Several items per thread, so that threads finishing early take over the rest; with `rowBytes`
    // (the weight bytes an item reads per row), small enough that the last of a step is short.
    RowItems(int rows, int threads, std::size_t rowBytes = 0);
    int items() const { return rowsPerItem ? (rows + rowsPerItem - 1) / rowsPerItem : 0; }
    struct Range {
        int r0, r1;
    };
    Range locate(int item) const { return {item * rowsPerItem, std::min(rows, (item + 1) * rowsPerItem)}; }
};

// Items of the step that computes each key-value head's rows of the query, key and value products
// (its query group's rows, then its key rows, then its value rows) and then attends with that head:
// a head's rows split into pieces of whole kernel grains, one head's items next to each other, so a
// thread's own run covers whole heads and it attends with the heads it computed. (With fewer
// key-value heads than threads, attention is a step of its own: see AttendItems.)
struct HeadItems {
    int heads = 0;
    int queryRows = 0; // per head: group × headDim, twice that with output gates
    int kvRows = 0;    // per head: headDim
    int itemsPerHead = 1;
    int rowsPerItem = 0;

    HeadItems() = default;
    // `gated`: the query product gives each head a gate as wide as its query, right after it.
    HeadItems(int kvHeads, int group, int headDim, int threads, bool gated = false);
    int items() const { return heads * itemsPerHead; }
    int headRows() const { return queryRows + 2 * kvRows; }
    int headOf(int item) const { return item / itemsPerHead; }
    // Calls f(matrix, r0, r1) for the rows [r0, r1) of matrix 0 (query), 1 (key) or 2 (value)
    // that `item` computes; returns how many rows that is.
    template <class F> int forEachRange(int item, F&& f) const {
        const int head = headOf(item);
        const int a = (item % itemsPerHead) * rowsPerItem, b = std::min(headRows(), a + rowsPerItem);
        const std::array<int, 4> bounds = {0, queryRows, queryRows + kvRows, headRows()};
        for (int m = 0; m < 3; ++m) {
            const int lo = std::max(a, bounds[std::size_t(m)]), hi = std::min(b, bounds[std::size_t(m) + 1]);
            const int base = head * (m == 0 ? queryRows : kvRows) - bounds[std::size_t(m)];
            if (lo < hi) f(m, base + lo, base + hi);
        }
        return b - a;
    }
};

// Items of the attention step that follows the q/k/v step when a model has fewer key-value heads
// than there are threads: each key-value head's query heads in `parts` runs, each attending over the
// whole cache, so that every thread has attention to do instead of a few attending while the rest
// wait. Per query head the sums are those of attending with the whole group at once.
struct AttendItems {
    int heads = 0;
    int group = 0;
    int parts = 1; // 1: no step of its own, each key-value head attends where its rows complete

    AttendItems() = default;
    AttendItems(int kvHeads, int group, int threads)
        : heads(kvHeads), group(group),
          parts(kvHeads < threads ? std::min(group, (threads + kvHeads - 1) / kvHeads) : 1) {}
    int items() const { return parts > 1 ? heads * parts : 0; }
    struct Part {
        int head;       // key-value head
        int firstQuery; // query heads [firstQuery, firstQuery + queries)
        int queries;
    };
    Part locate(int item) const {
        const int head = item / parts, part = item % parts;
        const int q0 = group * part / parts, q1 = group * (part + 1) / parts;
        return {head, head * group + q0, q1 - q0};
    }
};

// Items of a DeltaNet layer's input step: rows of its four input products one after the other (the
// convolution's channels, z, b, a), in pieces of whole kernel grains.
struct DeltaNetRows {
    std::array<int, 5> bounds{}; // matrix m's rows are [bounds[m], bounds[m + 1]) of the whole
    RowItems items;

    DeltaNetRows() = default;
    DeltaNetRows(const DeltaNetShape& d, int threads, std::size_t rowBytes = 0);
    // Calls f(matrix, r0, r1) for the rows of matrix 0 (qkv), 1 (z), 2 (b) or 3 (a) that `item`
    // computes.
    template <class F> void forEachRange(int item, F&& f) const {
        const auto range = items.locate(item);
        for (int m = 0; m < 4; ++m) {
            const int lo = std::max(range.r0, bounds[std::size_t(m)]);
            const int hi = std::min(range.r1, bounds[std::size_t(m) + 1]);
            if (lo < hi) f(m, lo - bounds[std::size_t(m)], hi - bounds[std::size_t(m)]);
        }
    }
};

// One pool slot's own scratch (see ThreadPool::parallelRegion).
struct SlotScratch {
    std::vector<float> normed; // this slot's copy of each row's normalised input of a step
    std::vector<float> rows;   // an item's products before they are added in
    std::vector<float> scores; // group × capacity
    // Per decoded row, one per matrix of a step: four at most.
    std::vector<std::array<kernels::PreparedInput, 4>> prepared;
    std::vector<float> query, key, head; // a DeltaNet value head's normalised q and k, its output
    // Several decoded rows' inputs of a step, one per packed matrix, each row set from `prepared`: the
    // products read a tile of weights once for all the rows and give each row decode's own floats.
    std::array<kernels::PreparedRows, 4> together;
};

// Rows of `width` floats, one per token decoded together.
struct RowBuffer {
    std::vector<float> data;
    int width = 0;

    explicit RowBuffer(int width = 0) : width(width) {}
    void fit(int rows) { data.resize(std::size_t(rows) * std::size_t(width)); }
    float* operator()(int row) { return data.data() + std::size_t(row) * std::size_t(width); }
};

struct DecodeScratch {
    static constexpr int kStepsPerLayer = 5;
    static constexpr int kMaxRows = Model::kMaxDecodeRows;
    // Weight rows a product of several decoded rows takes at a time into a slot's `rows`.
    static constexpr int kRowTile = 32;
    RowBuffer x, q, k, v, attended, gate;
    RowBuffer queries; // with output gates: the query halves of q, head after head
    // A DeltaNet layer's products (the convolution's input, z, b, a), the convolution's output, and the
    // gated norm's output.
    RowBuffer mixed, z, b, a, convolved, mixer;
    RowBuffer cosines, sines;
    HeadItems heads;
    AttendItems attend;
    DeltaNetRows deltaNetRows;
    RowItems output, gateUp, down, head;
    std::vector<SlotScratch> slots;
    std::unique_ptr<runtime::WorkPhase[]> phases; // kStepsPerLayer per layer, then the output head
    // Per layer and key-value head: its rows computed so far; the item that completes them finishes
    // the head's key and value (and attends, unless attention is a step of its own).
    std::unique_ptr<LineCounter[]> headRowsDone;
    // The inputs of the steps whose matrices are packed, one per row: the normed residual (of the
    // q/k/v, gate/up and output head steps, one at a time), attention's or the DeltaNet's output, and
    // the gate after the activation.
    std::vector<StagedInput> stagedResidual, stagedAttended, stagedMixer, stagedGate;
    int rows = 0; // rows the buffers above hold

    // Room for decoding `count` rows together.
    void fitRows(int count);
};

// A DeltaNet layer between tokens: its last inputs to the convolution and its recurrent state, in
// float32. A checkpoint (see KVCacheState::Checkpoint) keeps the state as it was in a second buffer
// and the rows of the forward after it, so that the state can go back to any of those rows.
struct DeltaNetState {
    std::vector<float> window;                   // (kernel − 1) × channels, oldest first
    std::array<std::vector<float>, 2> recurrent; // valueHeads × keyDim × valueDim each
    int current = 0;                             // which of the two holds the state

    // Since the checkpoint: the window then, and per row of the forward after it the convolution's
    // input and what the recurrence took.
    std::vector<float> markedWindow;
    std::vector<float> inputs, keys, values, decays, betas;

    // Value head h's state to read, and where a forward leaves it: in place, or after a checkpoint in the
    // other buffer.
    const float* from(int head, std::size_t headFloats) const {
        return recurrent[std::size_t(current)].data() + std::size_t(head) * headFloats;
    }
    float* to(int head, std::size_t headFloats, bool spare) {
        return recurrent[std::size_t(spare ? 1 - current : current)].data() + std::size_t(head) * headFloats;
    }
};

struct KVCacheState {
    KVCacheState(const ModelConfig& config, int threads);
    ~KVCacheState();
    KVCacheState(const KVCacheState&) = delete;
    KVCacheState& operator=(const KVCacheState&) = delete;

    // Scratch for this many pool slots (a cache may move to a model with more threads).
    void fitThreads(int threads);
    // Whether the cache was made for a model of this configuration's shape.
    bool fits(const ModelConfig& c) const;

    // Copy-aware decoding's drafts: a mark before a forward, so that the positions it adds can be taken
    // back. `length` is the cache's length at the mark, `rows` what the forward after it added.
    struct Checkpoint {
        bool marked = false;
        bool forwarded = false;
        int length = 0;
        int rows = 0;
    };
    Checkpoint checkpoint;
    void mark(int length);
    // Called by a forward of `rows` at `start`: whether it is the one after a mark, whose DeltaNet layers
    // then keep their states apart and record the rows. A later forward ends the mark.
    bool beginForward(int start, int rows);
    // After that forward: its states become the current ones.
    void endForward(bool recorded);
    DeltaNetState& deltaNet(int layer) { return deltaNet_[std::size_t(layer)]; }
    // Room for `positions`, keeping the first `length`.
    void reserve(int positions, int length);
    // Takes `from`'s first `length` positions and its recurrent states, as they stand (a cache of the
    // same shape, see fits()); no checkpoint. The layers are shared out over `pool`: the states are
    // tens of MB, which one thread copies in milliseconds on the way to a prompt pass.
    void copyFrom(const KVCacheState& from, int length, runtime::ThreadPool& pool);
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
    int kvHeads_, headDim_, group_, hiddenSize_ = 0, keyDim_ = 0, valueDim_ = 0;
    int capacity_ = 0;
    DeltaNetShape deltaNetShape_;
    std::vector<bool> attention_; // per layer: whether it has keys and values
    std::vector<std::vector<std::uint16_t>> keys_,
        values_;                          // per attention layer: kvHeads × capacity × headDim
    std::vector<DeltaNetState> deltaNet_; // per layer, empty for attention layers
};

} // namespace quorvel::lm
