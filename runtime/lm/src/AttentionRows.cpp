// A prompt pass's attention layer: the query, key and value products, then one pool job that
// finishes the new keys and values into the cache, the queries, attends, and computes the output
// product, each task starting as soon as what it reads is ready instead of after a wait for every
// thread.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "Attention.h"
#include "BufferCache.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "PackedRows.h"
#include "ProductPieces.h"
#include "ReadyFlag.h"

namespace quorvel::lm {

namespace {

// Rows a prompt pass's attention task stacks (a block's queries times the heads of a group): each
// task reads its head's keys and values once, so more rows share that read.
constexpr int kStackedRows = 128;
// Below this many multiply-adds the layer's attention runs on the calling thread.
constexpr std::size_t kParallelWork = 1 << 17;
// Queries per attention task: kStackedRows stacked rows, fewer while that leaves under about four
// tasks a thread to share out (the tasks' sizes differ, the causal ones growing with position).
int queryBlock(int m, int group, int kvHeads, int threads) {
    int block = std::max(1, kStackedRows / group);
    while (block > 8 && kvHeads * ((m + block - 1) / block) < 4 * threads)
        block /= 2;
    return block;
}

} // namespace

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
    stepThenLinear(m, rows.stepWork, rows.inputStep, {&L.q, &L.k, &L.v}, normed,
                   {product.data(), newKeys.data(), newValues.data()}, rows.rounded);

    // Causal attention by key-value head and block of queries. A task stacks its block's queries of
    // every head in the group as the rows of one product over the positions the block's last query
    // sees (the future past that is never computed, the rest of it masked), takes the softmax, then
    // the weighted sum of values. It reads its head's keys and values widened from the cache's halves
    // for every position (keys dimension by dimension, so that the score product takes them as they
    // are), and its block's finished queries.
    //
    // One job runs it all as items claimed in order: each key-value head's new keys and values
    // finished, stored and the head widened; each block's queries finished; then the tasks, largest
    // (the latest blocks) first so that the small ones even out the end. A task waits only for the
    // two items it reads, which were claimed before it by running threads. The task that completes a
    // block's last head gates the block's rows and rounds them for the output product, which the
    // threads then share out in the same job once every block is rounded.
    const float scale = float(1.0 / std::sqrt(double(hd)));
    const int group = c.heads / c.kvHeads;
    const std::size_t headFloats = std::size_t(total) * std::size_t(hd);
    auto keys = buffers::take(std::size_t(c.kvHeads) * headFloats);
    auto values = buffers::take(keys.size());
    const int block = queryBlock(m, group, c.kvHeads, pool->size());
    const int blocks = (m + block - 1) / block;
    const std::size_t stackedRows = std::size_t(block) * std::size_t(group);
    kernels::PreparedRows* outputRows = roundsRows({&L.o}, m, rows.rounded);

    const int kvItems = c.kvHeads, queryItems = blocks, tasks = c.kvHeads * blocks;
    const int items = kvItems + queryItems + tasks;
    // Per key-value head, then per block: whether its keys and values, or its queries, are ready.
    const auto ready = std::make_unique<std::atomic<int>[]>(std::size_t(kvItems + queryItems));
    // Per block: its heads attended so far; and the blocks gated and rounded.
    const auto headsDone = std::make_unique<std::atomic<int>[]>(std::size_t(blocks));
    std::atomic<int> next{0}, blocksDone{0};
    ProductPieces output({&L.o}, m, pool->size());

    const auto finishKeysValues = [&](int h) {
        for (int t = 0; t < m; ++t) {
            float* k = newKeys.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
            float* v = newValues.data() + std::size_t(t) * kvWidth + std::size_t(h) * hd;
            L.finishKeyValue(h, c, rows.cosines + std::size_t(t) * half, rows.sines + std::size_t(t) * half,
                             k, v);
            kernels::storeKey(store.keys(l, h), hd, start + t, k, isa);
            kernels::storeValue(store.values(l, h), hd, start + t, v, isa);
        }
        kernels::widenKeys(store.keys(l, h), hd, total, keys.data() + std::size_t(h) * headFloats,
                           std::size_t(total), isa);
        kernels::widenValues(store.values(l, h), hd, total, values.data() + std::size_t(h) * headFloats, isa);
    };
    const auto finishQueries = [&](int t0, int t1) {
        for (int t = t0; t < t1; ++t)
            for (int h = 0; h < c.heads; ++h) {
                float* query = q.data() + std::size_t(t) * qWidth + std::size_t(h) * hd;
                const float* from =
                    product.data() + std::size_t(t) * qRow + std::size_t(h) * (qRow / c.heads);
                std::copy(from, from + hd, query);
                L.finishQuery(h, c, rows.cosines + std::size_t(t) * half, rows.sines + std::size_t(t) * half,
                              query);
            }
    };
    const auto attend = [&](int kvh, int t0, int count, float* scratch) {
        float* stacked = scratch;
        float* sums = stacked + stackedRows * std::size_t(hd);
        float* scores = sums + stackedRows * std::size_t(hd);
        const int seen = start + t0 + count, n = count * group;
        // Row r: query t0 + r / group of head kvh · group + r % group.
        const std::size_t firstHead = std::size_t(kvh) * std::size_t(group) * std::size_t(hd);
        for (int t = 0; t < count; ++t)
            std::copy_n(q.data() + std::size_t(t0 + t) * qWidth + firstHead, std::size_t(group) * hd,
                        stacked + std::size_t(t) * group * hd);
        kernels::stackedScores(stacked, n, hd, keys.data() + std::size_t(kvh) * headFloats,
                               std::size_t(total), start + t0 + 1, group, scores, std::size_t(seen), isa);
        for (int r = 0; r < n; ++r) {
            float* row = scores + std::size_t(r) * seen;
            const int visible = start + t0 + r / group + 1;
            kernels::softmaxRows(row, 1, visible, scale, isa);
            std::fill(row + visible, row + seen, 0.0f);
        }
        kernels::stackedSums(scores, std::size_t(seen), n, hd, values.data() + std::size_t(kvh) * headFloats,
                             start + t0 + 1, group, sums, isa);
        for (int t = 0; t < count; ++t)
            std::copy_n(sums + std::size_t(t) * group * hd, std::size_t(group) * hd,
                        attended.data() + std::size_t(t0 + t) * qWidth + firstHead);
    };
    // A block's rows once every head has attended: gated, then rounded for the output product.
    const auto finishBlock = [&](int t0, int t1) {
        if (c.attentionOutputGate)
            for (int t = t0; t < t1; ++t)
                for (int h = 0; h < c.heads; ++h)
                    ops::gateHead(attended.data() + std::size_t(t) * qWidth + std::size_t(h) * hd,
                                  product.data() + std::size_t(t) * qRow + std::size_t(h) * 2 * hd + hd, hd);
        if (outputRows)
            kernels::prepareRows(L.o, attended.data(), std::size_t(qWidth), t0, t1, isa, *outputRows);
    };
    const auto drain = [&] {
        std::vector<float> scratch;
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
            if (i < kvItems) {
                finishKeysValues(i);
                ready[std::size_t(i)].store(1, std::memory_order_release);
                continue;
            }
            if (i < kvItems + queryItems) {
                const int b = blocks - 1 - (i - kvItems);
                finishQueries(b * block, std::min(m, (b + 1) * block));
                ready[std::size_t(kvItems + b)].store(1, std::memory_order_release);
                continue;
            }
            const int task = i - kvItems - queryItems;
            const int kvh = task % c.kvHeads, b = blocks - 1 - task / c.kvHeads;
            const int t0 = b * block, count = std::min(block, m - t0);
            awaitSet(ready[std::size_t(kvh)]);
            awaitSet(ready[std::size_t(kvItems + b)]);
            if (scratch.empty())
                scratch = buffers::take(stackedRows * (2 * std::size_t(hd) + std::size_t(total)));
            attend(kvh, t0, count, scratch.data());
            if (headsDone[std::size_t(b)].fetch_add(1, std::memory_order_acq_rel) + 1 == c.kvHeads) {
                finishBlock(t0, t0 + count);
                blocksDone.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        buffers::give(std::move(scratch));
        // Packed, the output product follows in the same job once every block's rows are rounded.
        if (outputRows) {
            awaitCount(blocksDone, blocks);
            output.run(*outputRows, {out}, isa);
        }
    };
    if (std::size_t(m) * std::size_t(total) * std::size_t(qWidth) * 2 < kParallelWork)
        drain();
    else
        pool->parallelRegion([&](int) { drain(); });

    if (!outputRows) linear({&L.o}, attended.data(), m, {out});
    for (auto* buffer : {&product, &q, &newKeys, &newValues, &attended, &keys, &values})
        buffers::give(std::move(*buffer));
}

} // namespace quorvel::lm
