// One token through the whole model in a single parallel region of the pool. Every thread walks
// the same sequence of steps (q/k/v products and attention per key-value head → output product →
// gate/up products → down product, per layer, then the output head) and takes items of each step
// from its own run of them first, then from the others' (runtime/WorkPhase.h); the step after
// waits for all of them, and a thread waiting there asks for the weights of its own run of the
// next step. The item that completes a key-value head's q/k/v rows readies its attention, which
// is shared out over ranges of positions: that item takes ranges of it, and so does every thread
// that has run out of rows, so attention has no step end of its own and no thread is left holding
// a whole head's attention while the others wait. The small serial pieces between the products (norms, rounding
// activations to int8) each thread does for itself before its first item rather than leaving the
// others idle, and additions into the residual are done by the item that computed those rows.
// Nothing is allocated and no thread sleeps in the middle of a token.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "Attention.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "WeightPrefetch.h"
#include "quorvel/runtime/CpuRelax.h"

namespace quorvel::lm {

namespace {

enum Step { HeadStep, OutputStep, GateUpStep, DownStep };
constexpr int kStepsPerLayer = DecodeScratch::kStepsPerLayer;
// Pauses between two looks for a free range of attention.
constexpr int kPollPause = 8;

// Readies `input` for each matrix of a step in this slot's own buffers, once per layout.
template <std::size_t N>
std::array<const kernels::PreparedInput*, N> prepareInputs(const std::array<const WeightMatrix*, N>& matrices,
                                                           const float* input, SlotScratch& slot,
                                                           kernels::Isa isa) {
    std::array<const kernels::PreparedInput*, N> prepared{};
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < i && !prepared[i]; ++j)
            if (kernels::samePreparation(*matrices[i], *matrices[j])) prepared[i] = prepared[j];
        if (prepared[i]) continue;
        kernels::prepare(*matrices[i], input, isa, slot.prepared[i], kernels::Activations::Int8);
        prepared[i] = &slot.prepared[i];
    }
    return prepared;
}

} // namespace

void Model::Impl::decodeOne(int token, KVCacheState& cache, int position, std::vector<float>& logits) const {
    const ModelConfig& c = config;
    DecodeScratch& d = cache.decode;
    const int hd = c.headDim, group = c.heads / c.kvHeads, hidden = c.hiddenSize;
    const float scale = float(1.0 / std::sqrt(double(hd)));
    const double eps = c.rmsNormEps;
    logits.resize(std::size_t(c.vocabSize));

    embedding.dequantizeRows(token, token + 1, d.x.data());
    ops::rotaryAngles(position, inverseFrequencies, d.cosines.data(), d.sines.data());
    const int slots = pool->size();
    for (int l = 0; l < c.layers; ++l) {
        runtime::WorkPhase* p = &d.phases[std::size_t(l) * kStepsPerLayer];
        p[HeadStep].reset(d.heads.items(), slots, c.kvHeads); // and each head's attention
        p[OutputStep].reset(d.output.items(), slots);
        p[GateUpStep].reset(d.gateUp.items(), slots);
        p[DownStep].reset(d.down.items(), slots);
    }
    for (int i = 0; i < c.layers * c.kvHeads; ++i) {
        d.headRowsDone[std::size_t(i)].store(0, std::memory_order_relaxed);
        DecodeScratch::HeadAttention& a = d.attention[std::size_t(i)];
        a.ready.store(false, std::memory_order_relaxed);
        a.nextRange.store(0, std::memory_order_relaxed);
        a.rangesDone.store(0, std::memory_order_relaxed);
    }
    const kernels::PositionRanges ranges = kernels::splitPositions(position + 1);
    const std::size_t partFloats = kernels::partFloats(group, hd);
    runtime::WorkPhase& headPhase = d.phases[std::size_t(c.layers) * kStepsPerLayer];
    headPhase.reset(d.head.items(), slots);

    pool->parallelRegion([&](int slotIndex) {
        SlotScratch& slot = d.slots[std::size_t(slotIndex)];
        // Adds rows [r0, r1) of w · input into the residual stream.
        const auto addRows = [&](const WeightMatrix& w, const kernels::PreparedInput& in, int r0, int r1) {
            kernels::matVecRows(w, in, slot.rows.data(), r0, r1, isa);
            for (int r = r0; r < r1; ++r)
                d.x[std::size_t(r)] += slot.rows[std::size_t(r - r0)];
        };
        // While this thread waits at a step's end: the weights of its own run of `next`, whose
        // items name their rows through addItem(item).
        WeightPrefetch ahead;
        const auto prefetching = [&](const runtime::WorkPhase& next, auto addItem) {
            return [&, &next = next, addItem, started = false]() mutable {
                if (!started) {
                    started = true;
                    ahead.clear();
                    const auto run = next.ownRun(slotIndex);
                    for (int item = run.first; item < run.end; ++item)
                        addItem(item);
                }
                return ahead.step();
            };
        };
        const auto headRowsOf = [&](int layer) {
            const LayerWeights& N = layers[std::size_t(layer)];
            return [&, &N = N](int item) {
                const std::array<const WeightMatrix*, 3> m = {&N.q, &N.k, &N.v};
                d.heads.forEachRange(item, [&](int i, int r0, int r1) { ahead.add(*m[std::size_t(i)], r0, r1); });
            };
        };
        const auto rowsOf = [&](const RowItems& items, const WeightMatrix& first, const WeightMatrix* second) {
            return [&, &items = items, &first = first, second](int item) {
                const auto range = items.locate(item);
                ahead.add(first, range.r0, range.r1);
                if (second) ahead.add(*second, range.r0, range.r1);
            };
        };
        for (int l = 0; l < c.layers; ++l) {
            const LayerWeights& L = layers[std::size_t(l)];
            runtime::WorkPhase* p = &d.phases[std::size_t(l) * kStepsPerLayer];

            const std::array<const WeightMatrix*, 3> qkv = {&L.q, &L.k, &L.v};
            const std::array<float*, 3> qkvOut = {d.q.data(), d.k.data(), d.v.data()};
            std::array<const kernels::PreparedInput*, 3> in{};

            // Each key-value head finishes its new key and value, stores them and finishes the
            // query heads it serves, once: no other item touches those heads. Then its ranges may
            // be taken.
            DecodeScratch::HeadAttention* attention = &d.attention[std::size_t(l) * c.kvHeads];
            const auto readyHead = [&](int h) {
                float* k = d.k.data() + std::size_t(h) * hd;
                float* v = d.v.data() + std::size_t(h) * hd;
                L.finishKeyValue(h, hd, eps, d.cosines.data(), d.sines.data(), k, v);
                kernels::storeKey(cache.keys(l, h), hd, position, k);
                kernels::storeValue(cache.values(l, h), hd, position, v);
                const std::size_t firstHead = std::size_t(h) * group;
                for (std::size_t head = firstHead; head < firstHead + std::size_t(group); ++head)
                    L.finishQuery(int(head), hd, eps, d.cosines.data(), d.sines.data(), d.q.data() + head * hd);
                attention[h].ready.store(true, std::memory_order_release);
            };
            // Range r of head h; whoever completes the head's ranges merges them in range order.
            const auto attendRange = [&](int h, int r) {
                const float* q = d.q.data() + std::size_t(h) * group * hd;
                float* attended = d.attended.data() + std::size_t(h) * group * hd;
                const kernels::AttentionSpan span{cache.keys(l, h), cache.values(l, h), std::size_t(hd),
                                                  position + 1};
                if (ranges.count == 1) {
                    kernels::attendOne(q, group, hd, span, scale, slot.scores.data(), attended, isa);
                } else {
                    float* parts = d.parts.data() + std::size_t(h) * d.partsPerHead * partFloats;
                    const int first = r * ranges.size;
                    kernels::attendPart(q, group, hd, span, first, std::min(first + ranges.size, position + 1),
                                        scale, slot.scores.data(), parts + std::size_t(r) * partFloats, isa);
                    // Release our part, acquire the others'.
                    if (attention[h].rangesDone.fetch_add(1, std::memory_order_acq_rel) + 1 < ranges.count)
                        return;
                    kernels::mergeParts(parts, ranges.count, group, hd, attended);
                }
                // Head h's attended output is final here.
                p[HeadStep].finish();
            };
            // A range of head h if one is free.
            const auto takeRange = [&](int h) {
                DecodeScratch::HeadAttention& a = attention[h];
                if (!a.ready.load(std::memory_order_acquire) ||
                    a.nextRange.load(std::memory_order_relaxed) >= ranges.count)
                    return false;
                const int r = a.nextRange.fetch_add(1, std::memory_order_relaxed);
                if (r >= ranges.count) return false;
                attendRange(h, r);
                return true;
            };
            std::atomic<int>* headRowsDone = &d.headRowsDone[std::size_t(l) * c.kvHeads];
            p[HeadStep].run(
                slotIndex,
                [&] {
                    ops::rmsNorm(d.x.data(), L.inputNorm.data(), hidden, eps, slot.normed.data());
                    in = prepareInputs<3>(qkv, slot.normed.data(), slot, isa);
                },
                [&](int item) {
                    const int rows = d.heads.forEachRange(item, [&](int m, int r0, int r1) {
                        kernels::matVecRows(*qkv[std::size_t(m)], *in[std::size_t(m)],
                                            qkvOut[std::size_t(m)] + r0, r0, r1, isa);
                    });
                    // Release our rows, acquire the others': the item that completes the head
                    // reads them all.
                    const int h = d.heads.headOf(item);
                    if (headRowsDone[h].fetch_add(rows, std::memory_order_acq_rel) + rows == d.heads.headRows()) {
                        readyHead(h);
                        while (takeRange(h)) {
                        }
                    }
                },
                // Out of rows: ranges of any ready head first (from a head of its own, so that the
                // threads spread over the heads), then the next step's weights. Polling stops once
                // every range is taken.
                [&, prefetch = prefetching(p[OutputStep], rowsOf(d.output, L.o, nullptr))]() mutable {
                    for (int k = 0; k < c.kvHeads; ++k)
                        if (takeRange((slotIndex + k) % c.kvHeads)) return true;
                    if (prefetch()) return true;
                    for (int h = 0; h < c.kvHeads; ++h)
                        if (attention[h].nextRange.load(std::memory_order_relaxed) < ranges.count) {
                            // Polls seldom enough that the threads still at work keep their lines.
                            for (int k = 0; k < kPollPause; ++k)
                                runtime::cpuRelax();
                            return true;
                        }
                    return false;
                });

            p[OutputStep].run(
                slotIndex, [&] { in[0] = prepareInputs<1>({&L.o}, d.attended.data(), slot, isa)[0]; },
                [&](int item) {
                    const auto range = d.output.locate(item);
                    addRows(L.o, *in[0], range.r0, range.r1);
                },
                prefetching(p[GateUpStep], rowsOf(d.gateUp, L.gate, &L.up)));

            p[GateUpStep].run(
                slotIndex,
                [&] {
                    ops::rmsNorm(d.x.data(), L.postAttentionNorm.data(), hidden, eps, slot.normed.data());
                    const auto both = prepareInputs<2>({&L.gate, &L.up}, slot.normed.data(), slot, isa);
                    in = {both[0], both[1], nullptr};
                },
                [&](int item) {
                    const auto range = d.gateUp.locate(item);
                    float* gate = d.gate.data() + range.r0;
                    kernels::matVecRows(L.gate, *in[0], gate, range.r0, range.r1, isa);
                    kernels::matVecRows(L.up, *in[1], slot.rows.data(), range.r0, range.r1, isa);
                    ops::swiGlu(gate, slot.rows.data(), std::size_t(range.r1 - range.r0));
                },
                prefetching(p[DownStep], rowsOf(d.down, L.down, nullptr)));

            p[DownStep].run(
                slotIndex, [&] { in[0] = prepareInputs<1>({&L.down}, d.gate.data(), slot, isa)[0]; },
                [&](int item) {
                    const auto range = d.down.locate(item);
                    addRows(L.down, *in[0], range.r0, range.r1);
                },
                prefetching(l + 1 < c.layers ? p[kStepsPerLayer + HeadStep] : headPhase, [&](int item) {
                    // The next layer's q/k/v, or after the last layer the output head.
                    if (l + 1 < c.layers)
                        headRowsOf(l + 1)(item);
                    else
                        rowsOf(d.head, *outputHead, nullptr)(item);
                }));
        }

        std::array<const kernels::PreparedInput*, 1> in{};
        headPhase.run(
            slotIndex,
            [&] {
                ops::rmsNorm(d.x.data(), finalNorm.data(), hidden, eps, slot.normed.data());
                in = prepareInputs<1>({outputHead}, slot.normed.data(), slot, isa);
            },
            [&](int item) {
                const auto range = d.head.locate(item);
                kernels::matVecRows(*outputHead, *in[0], logits.data() + range.r0, range.r0, range.r1, isa);
            });
    });
}

} // namespace quorvel::lm
