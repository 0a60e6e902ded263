#include "KVCacheState.h"

#include <algorithm>
#include <cstring>

#include "Attention.h"
#include "BufferCache.h"

namespace quorvel::lm {

namespace {
// Items per thread in a product step: a thread's own items are neighbours, so its weights stream in
// long runs; more than one, so that a late thread's share can be split among the others.
constexpr int kItemsPerThread = 4;
// Rows of an item come in multiples of this, which the kernels take four at a time.
constexpr int kRowGrain = 16;
constexpr int kDecodeRoom = 256;
// The most weight bytes an item reads (unless one grain of rows is more). At the end of a step a
// thread may be left with the last item while the others wait for it; a large matrix split only a
// few ways per thread (the output head: tens of MB an item) would keep them waiting up to a
// millisecond. An item restarts its stream's prefetching, about one memory latency, so not much
// smaller.
constexpr std::size_t kItemBytes = std::size_t(512) << 10;

// Bytes of one row of `cols` columns as the model stores its weights: codes with a scale and a bias
// (bf16) per group, or 16-bit floats.
std::size_t rowBytes(const ModelConfig& c, int cols) {
    if (!c.quantization || c.quantization->bits == 0) return std::size_t(cols) * 2;
    const Quantization& q = *c.quantization;
    return std::size_t(cols) * std::size_t(q.bits) / 8 + std::size_t(cols / std::max(1, q.groupSize)) * 4;
}
} // namespace

RowItems::RowItems(int rows, int threads, std::size_t rowBytes) : rows(rows) {
    const int wanted = std::max(1, threads * kItemsPerThread);
    rowsPerItem = std::max(kRowGrain, (rows / wanted + kRowGrain - 1) / kRowGrain * kRowGrain);
    if (rowBytes > 0) {
        const int fitting = int(std::min<std::size_t>(kItemBytes / rowBytes, std::size_t(rows)));
        rowsPerItem = std::min(rowsPerItem, std::max(kRowGrain, fitting / kRowGrain * kRowGrain));
    }
}

HeadItems::HeadItems(int kvHeads, int group, int headDim, int threads, bool gated)
    : heads(kvHeads), queryRows(group * headDim * (gated ? 2 : 1)), kvRows(headDim) {
    const int wanted = std::max(1, threads * kItemsPerThread);
    const int most = std::max(1, headRows() / kRowGrain);
    itemsPerHead = std::clamp((wanted + heads - 1) / heads, 1, most);
    rowsPerItem = (headRows() + itemsPerHead - 1) / itemsPerHead;
    rowsPerItem = (rowsPerItem + kRowGrain - 1) / kRowGrain * kRowGrain;
    itemsPerHead = (headRows() + rowsPerItem - 1) / rowsPerItem;
}

DeltaNetRows::DeltaNetRows(const DeltaNetShape& d, int threads, std::size_t rowBytes) {
    bounds = {0, d.channels(), d.channels() + d.valueWidth(), d.channels() + d.valueWidth() + d.valueHeads,
              d.channels() + d.valueWidth() + 2 * d.valueHeads};
    items = RowItems(bounds[4], threads, rowBytes);
}

KVCacheState::KVCacheState(const ModelConfig& c, int threads)
    : kvHeads_(c.kvHeads), headDim_(c.headDim), group_(c.heads / c.kvHeads), keyDim_(c.deltaNet.keyDim),
      valueDim_(c.deltaNet.valueDim), deltaNetShape_(c.deltaNet) {
    keys_.resize(std::size_t(c.layers));
    values_.resize(std::size_t(c.layers));
    deltaNet_.resize(std::size_t(c.layers));
    for (int l = 0; l < c.layers; ++l) {
        attention_.push_back(c.layerKind(l) == LayerKind::Attention);
        if (attention_.back()) continue;
        DeltaNetState& state = deltaNet_[std::size_t(l)];
        state.window.assign(std::size_t(c.deltaNet.convKernel - 1) * c.deltaNet.channels(), 0.0f);
        state.recurrent[0] = buffers::take(c.deltaNet.stateFloats());
        std::fill(state.recurrent[0].begin(), state.recurrent[0].end(), 0.0f);
    }

    DecodeScratch& d = decode;
    const int qWidth = c.heads * c.headDim, kvWidth = c.kvHeads * c.headDim;
    d.x = RowBuffer(c.hiddenSize);
    d.q = RowBuffer(c.attentionOutputGate ? 2 * qWidth : qWidth);
    d.queries = RowBuffer(c.attentionOutputGate ? qWidth : 0);
    d.k = RowBuffer(kvWidth);
    d.v = RowBuffer(kvWidth);
    d.attended = RowBuffer(qWidth);
    d.gate = RowBuffer(c.intermediateSize);
    d.cosines = RowBuffer(c.headDim / 2);
    d.sines = RowBuffer(c.headDim / 2);
    d.heads = HeadItems(c.kvHeads, group_, c.headDim, threads, c.attentionOutputGate);
    if (c.hasDeltaNet()) {
        const DeltaNetShape& dn = c.deltaNet;
        d.mixed = RowBuffer(dn.channels());
        d.convolved = RowBuffer(dn.channels());
        d.z = RowBuffer(dn.valueWidth());
        d.b = RowBuffer(dn.valueHeads);
        d.a = RowBuffer(dn.valueHeads);
        d.mixer = RowBuffer(dn.valueWidth());
        d.deltaNetRows = DeltaNetRows(dn, threads, rowBytes(c, c.hiddenSize));
    }
    d.attend = AttendItems(c.kvHeads, group_, threads);
    // The output product's columns: the attention heads' outputs, or the DeltaNet value heads'.
    const int mixedWidth = std::max(qWidth, c.hasDeltaNet() ? c.deltaNet.valueWidth() : 0);
    d.output = RowItems(c.hiddenSize, threads, rowBytes(c, mixedWidth));
    d.gateUp = RowItems(c.intermediateSize, threads, 2 * rowBytes(c, c.hiddenSize));
    d.down = RowItems(c.hiddenSize, threads, rowBytes(c, c.intermediateSize));
    d.head = RowItems(c.vocabSize, threads, rowBytes(c, c.hiddenSize));
    hiddenSize_ = c.hiddenSize;
    fitThreads(threads);
    d.fitRows(1);
    d.phases =
        std::make_unique<runtime::WorkPhase[]>(std::size_t(c.layers) * DecodeScratch::kStepsPerLayer + 1);
    d.headRowsDone = std::make_unique<LineCounter[]>(std::size_t(c.layers) * c.kvHeads);
}

void DecodeScratch::fitRows(int count) {
    if (count <= rows) return;
    for (RowBuffer* buffer : {&x, &q, &k, &v, &attended, &gate, &queries, &mixed, &z, &b, &a, &convolved,
                              &mixer, &cosines, &sines})
        buffer->fit(count);
    const std::pair<std::vector<StagedInput>*, int> staged[] = {{&stagedResidual, x.width},
                                                                {&stagedAttended, attended.width},
                                                                {&stagedMixer, mixer.width},
                                                                {&stagedGate, gate.width}};
    for (const auto& [list, width] : staged)
        while (list->size() < std::size_t(count))
            list->emplace_back(width);
    for (SlotScratch& slot : slots) {
        slot.prepared.resize(std::size_t(count));
        slot.normed.resize(std::size_t(count) * std::size_t(x.width));
        slot.rows.resize(std::max(slot.rows.size(), std::size_t(count) * kRowTile));
    }
    rows = count;
}

void KVCacheState::fitThreads(int threads) {
    DecodeScratch& d = decode;
    if (d.slots.size() >= std::size_t(threads)) return;
    const int widestItem = std::max({d.output.rowsPerItem, d.gateUp.rowsPerItem, d.down.rowsPerItem});
    d.slots.resize(std::size_t(std::max(1, threads)));
    for (SlotScratch& slot : d.slots) {
        slot.prepared.resize(std::size_t(std::max(1, d.rows)));
        slot.normed.resize(std::size_t(std::max(1, d.rows)) * std::size_t(hiddenSize_));
        slot.rows.resize(
            std::max(std::size_t(widestItem), std::size_t(std::max(1, d.rows)) * DecodeScratch::kRowTile));
        slot.scores.resize(std::size_t(group_) * capacity_);
        slot.query.resize(std::size_t(keyDim_));
        slot.key.resize(std::size_t(keyDim_));
        slot.head.resize(std::size_t(valueDim_));
    }
}

bool KVCacheState::fits(const ModelConfig& c) const {
    if (c.kvHeads != kvHeads_ || c.headDim != headDim_ || std::size_t(c.layers) != attention_.size())
        return false;
    for (int l = 0; l < c.layers; ++l)
        if (attention_[std::size_t(l)] != (c.layerKind(l) == LayerKind::Attention)) return false;
    const DeltaNetShape& d = c.deltaNet;
    const DeltaNetShape& mine = deltaNetShape_;
    return !c.hasDeltaNet() ||
           (d.keyHeads == mine.keyHeads && d.valueHeads == mine.valueHeads && d.keyDim == mine.keyDim &&
            d.valueDim == mine.valueDim && d.convKernel == mine.convKernel);
}

void KVCacheState::mark(int length) {
    checkpoint = {true, false, length, 0};
    for (DeltaNetState& state : deltaNet_) {
        if (state.recurrent[0].empty()) continue;
        state.markedWindow = state.window;
        auto& spare = state.recurrent[std::size_t(1 - state.current)];
        if (spare.empty()) spare = buffers::take(state.recurrent[std::size_t(state.current)].size());
        for (auto* rows : {&state.inputs, &state.keys, &state.values, &state.decays, &state.betas})
            rows->clear();
    }
}

bool KVCacheState::beginForward(int start, int rows) {
    Checkpoint& c = checkpoint;
    const bool first = c.marked && !c.forwarded && start == c.length;
    if (first) {
        c.forwarded = true;
        c.rows = rows;
    } else {
        c.marked = false;
    }
    return first;
}

void KVCacheState::endForward(bool recorded) {
    if (!recorded) return;
    for (DeltaNetState& state : deltaNet_)
        if (!state.recurrent[0].empty()) state.current = 1 - state.current;
}

KVCacheState::~KVCacheState() {
    for (auto* list : {&keys_, &values_})
        for (auto& buffer : *list)
            buffers::give(std::move(buffer));
    for (DeltaNetState& state : deltaNet_)
        for (auto& buffer : state.recurrent)
            buffers::give(std::move(buffer));
}

std::size_t KVCacheState::bytes() const {
    std::size_t total = 0;
    for (const auto* list : {&keys_, &values_})
        for (const auto& buffer : *list)
            total += buffer.capacity() * sizeof(buffer[0]);
    for (const DeltaNetState& state : deltaNet_)
        for (const auto* buffer : {&state.window, &state.recurrent[0], &state.recurrent[1]})
            total += buffer->capacity() * sizeof(float);
    return total;
}

void KVCacheState::reserve(int positions, int length) {
    if (positions <= capacity_) return;
    // Room for a generation's worth of tokens past a prompt, so that the first decoded token does
    // not copy the whole cache (and fault in fresh pages) right after prefill; then geometric growth,
    // so that a long generation copies it only a few times.
    const int capacity =
        std::max((positions + kDecodeRoom + kDecodeRoom - 1) / kDecodeRoom * kDecodeRoom, capacity_ * 2);
    // Keys lie in whole blocks of positions, values row by row; capacities are whole blocks.
    for (auto* list : {&keys_, &values_}) {
        const std::size_t kept =
            list == &keys_ ? kernels::keyElements(length, headDim_) : std::size_t(length) * headDim_;
        for (std::size_t l = 0; l < list->size(); ++l) {
            if (!attention_[l]) continue;
            auto& buffer = (*list)[l];
            auto grown = buffers::takeHalves(std::size_t(kvHeads_) * capacity * headDim_);
            for (int h = 0; h < kvHeads_ && kept > 0; ++h)
                std::memcpy(grown.data() + std::size_t(h) * capacity * headDim_,
                            buffer.data() + std::size_t(h) * capacity_ * headDim_, kept * sizeof(buffer[0]));
            buffers::give(std::move(buffer));
            buffer = std::move(grown);
        }
    }
    capacity_ = capacity;
    for (SlotScratch& slot : decode.slots)
        slot.scores.resize(std::size_t(group_) * capacity);
}

void KVCacheState::copyFrom(const KVCacheState& from, int length, runtime::ThreadPool& pool) {
    reserve(length, 0);
    const std::size_t keyCount = kernels::keyElements(length, headDim_);
    const std::size_t valueCount = std::size_t(length) * headDim_;
    pool.parallelFor(attention_.size(), [&](std::size_t l0, std::size_t l1) {
        for (std::size_t l = l0; l < l1; ++l) {
            if (attention_[l]) {
                for (int h = 0; h < kvHeads_; ++h) {
                    std::memcpy(keys(int(l), h),
                                from.keys_[l].data() + std::size_t(h) * from.capacity_ * headDim_,
                                keyCount * sizeof(std::uint16_t));
                    std::memcpy(values(int(l), h),
                                from.values_[l].data() + std::size_t(h) * from.capacity_ * headDim_,
                                valueCount * sizeof(std::uint16_t));
                }
                continue;
            }
            DeltaNetState& state = deltaNet_[l];
            if (state.recurrent[0].empty()) continue;
            const DeltaNetState& source = from.deltaNet_[l];
            state.window = source.window;
            state.current = 0;
            const auto& recurrent = source.recurrent[std::size_t(source.current)];
            std::copy(recurrent.begin(), recurrent.end(), state.recurrent[0].begin());
        }
    });
    checkpoint = {};
}

} // namespace quorvel::lm
