// One token through the whole model in a single parallel region of the pool. Every thread walks
// the same sequence of steps (q/k/v products and attention per key-value head → output product →
// gate/up products → down product, per layer, then the output head) and takes items of each step
// from its own run of them first, then from the others' (runtime/WorkPhase.h); the step after
// waits for all of them, and a thread waiting there asks for the weights of its own run of the
// next step. A key-value head attends in the item that completes its q/k/v rows, so attention has
// no step end of its own, unless the model has fewer key-value heads than there are threads: then
// that item only stores the head's key and value, and a step of its own shares out the attention
// of each head's queries (AttendItems). Additions into the residual are done by the item that
// computed those rows. Where a step's matrices are packed, the items of the step before round its
// int8 input block by block as they complete it (StagedInput), and each thread only scales a few
// dozen steps and sums for itself; elsewhere each thread norms and rounds the whole input before
// its first item rather than leaving the others idle. Nothing is allocated and no thread sleeps in
// the middle of a token.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "Attention.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "WeightPrefetch.h"

namespace quorvel::lm {

namespace {

enum Step { HeadStep, AttendStep, OutputStep, GateUpStep, DownStep };
constexpr int kStepsPerLayer = DecodeScratch::kStepsPerLayer;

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

// Whether a step's matrices read one staged input: packed, one preparation serving them all.
template <std::size_t N>
bool takesStaged(const std::array<const WeightMatrix*, N>& matrices, kernels::Isa isa) {
    if (isa == kernels::Isa::Scalar) return false;
    for (const WeightMatrix* m : matrices)
        if (!m->packed || !kernels::samePreparation(*m, *matrices[0])) return false;
    return true;
}

std::array<const WeightMatrix*, 3> qkvOf(const LayerWeights& L) {
    return {&L.q, &L.k, &L.v};
}

// This slot's input for the matrices of a step: its view of `staged` where the step reads one
// (scaled by the norm's factor when `norm` is given), else prepared here from `input`, normalised
// with `norm` first when given.
template <std::size_t N>
std::array<const kernels::PreparedInput*, N>
stepInputs(const std::array<const WeightMatrix*, N>& matrices, const StagedInput* staged, const float* input,
           const float* norm, int width, double eps, SlotScratch& slot, kernels::Isa isa) {
    if (staged) {
        staged->use(*matrices[0], norm ? staged->normScale(eps) : 1.0, slot.prepared[0]);
        std::array<const kernels::PreparedInput*, N> shared;
        shared.fill(&slot.prepared[0]);
        return shared;
    }
    if (norm) {
        ops::rmsNorm(input, norm, width, eps, slot.normed.data());
        input = slot.normed.data();
    }
    return prepareInputs(matrices, input, slot, isa);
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
        p[HeadStep].reset(d.heads.items(), slots);
        p[AttendStep].reset(d.attend.items(), slots);
        p[OutputStep].reset(d.output.items(), slots);
        p[GateUpStep].reset(d.gateUp.items(), slots);
        p[DownStep].reset(d.down.items(), slots);
    }
    for (int i = 0; i < c.layers * c.kvHeads; ++i)
        d.headRowsDone[std::size_t(i)].store(0, std::memory_order_relaxed);
    runtime::WorkPhase& headPhase = d.phases[std::size_t(c.layers) * kStepsPerLayer];
    headPhase.reset(d.head.items(), slots);
    for (StagedInput* staged : {&d.stagedResidual, &d.stagedAttended, &d.stagedGate})
        staged->reset();
    const bool stagedHead = takesStaged<1>({outputHead}, isa);
    // The first layer's q/k/v input, by this thread alone: the embedding row is there already.
    if (takesStaged(qkvOf(layers[0]), isa))
        d.stagedResidual.publish(d.x.data(), layers[0].inputNorm.data(), 0, hidden, isa);

    pool->parallelRegion([&](int slotIndex) {
        SlotScratch& slot = d.slots[std::size_t(slotIndex)];
        // Adds rows [r0, r1) of w · input into the residual stream.
        const auto addRows = [&](const WeightMatrix& w, const kernels::PreparedInput& in, int r0, int r1) {
            kernels::matVecRows(w, in, slot.rows.data(), r0, r1, isa);
            ops::addInto(d.x.data() + r0, slot.rows.data(), std::size_t(r1 - r0));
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
        const auto headRowsOf = [&](const LayerWeights& N) {
            return [&, &N = N](int item) {
                const auto m = qkvOf(N);
                d.heads.forEachRange(item,
                                     [&](int i, int r0, int r1) { ahead.add(*m[std::size_t(i)], r0, r1); });
            };
        };
        const auto rowsOf = [&](const RowItems& items, const WeightMatrix& first,
                                const WeightMatrix* second) {
            return [&, &items = items, &first = first, second](int item) {
                const auto range = items.locate(item);
                ahead.add(first, range.r0, range.r1);
                if (second) ahead.add(*second, range.r0, range.r1);
            };
        };
        const auto inputsFor = [&](const auto& matrices, const StagedInput* staged, const float* input,
                                   const float* norm) {
            return stepInputs(matrices, staged, input, norm, hidden, eps, slot, isa);
        };
        for (int l = 0; l < c.layers; ++l) {
            const LayerWeights& L = layers[std::size_t(l)];
            runtime::WorkPhase* p = &d.phases[std::size_t(l) * kStepsPerLayer];

            const std::array<const WeightMatrix*, 3> qkv = qkvOf(L);
            const bool stagedQkv = takesStaged(qkv, isa);
            const bool stagedO = takesStaged<1>({&L.o}, isa);
            const bool stagedGateUp = takesStaged<2>({&L.gate, &L.up}, isa);
            const bool stagedDown = takesStaged<1>({&L.down}, isa);
            // After the down product: the next layer's q/k/v, or the output head, and its norm.
            const LayerWeights* nextLayer = l + 1 < c.layers ? &layers[std::size_t(l) + 1] : nullptr;
            const bool stagedNext = nextLayer ? takesStaged(qkvOf(*nextLayer), isa) : stagedHead;
            const float* nextNorm = nextLayer ? nextLayer->inputNorm.data() : finalNorm.data();
            const std::array<float*, 3> qkvOut = {d.q.data(), d.k.data(), d.v.data()};
            std::array<const kernels::PreparedInput*, 3> in{};

            // Key-value head h finishes its new key and value and stores them.
            const auto storeKeyValue = [&](int h) {
                float* k = d.k.data() + std::size_t(h) * hd;
                float* v = d.v.data() + std::size_t(h) * hd;
                L.finishKeyValue(h, hd, eps, d.cosines.data(), d.sines.data(), k, v);
                kernels::storeKey(cache.keys(l, h), hd, position, k);
                kernels::storeValue(cache.values(l, h), hd, position, v);
            };
            // Query heads [first, first + count) of key-value head h are finished and attend; their
            // share of the output product's input is then final. No other item touches those heads.
            const auto attendQueries = [&](int h, int first, int count) {
                const std::size_t firstHead = std::size_t(first);
                for (std::size_t head = firstHead; head < firstHead + std::size_t(count); ++head)
                    L.finishQuery(int(head), hd, eps, d.cosines.data(), d.sines.data(),
                                  d.q.data() + head * hd);
                kernels::attendOne(d.q.data() + firstHead * hd, count, hd,
                                   {cache.keys(l, h), cache.values(l, h), std::size_t(hd), position + 1},
                                   scale, slot.scores.data(), d.attended.data() + firstHead * hd, isa);
                if (stagedO)
                    d.stagedAttended.publish(d.attended.data(), nullptr, first * hd, (first + count) * hd,
                                             isa);
            };
            const bool attendApart = d.attend.items() > 0;
            std::atomic<int>* headRowsDone = &d.headRowsDone[std::size_t(l) * c.kvHeads];
            p[HeadStep].run(
                slotIndex,
                [&] {
                    in = inputsFor(qkv, stagedQkv ? &d.stagedResidual : nullptr, d.x.data(),
                                   L.inputNorm.data());
                },
                [&](int item) {
                    const int rows = d.heads.forEachRange(item, [&](int m, int r0, int r1) {
                        kernels::matVecRows(*qkv[std::size_t(m)], *in[std::size_t(m)],
                                            qkvOut[std::size_t(m)] + r0, r0, r1, isa);
                    });
                    // Release our rows, acquire the others': the item that completes the head
                    // reads them all.
                    const int h = d.heads.headOf(item);
                    if (headRowsDone[h].fetch_add(rows, std::memory_order_acq_rel) + rows ==
                        d.heads.headRows()) {
                        storeKeyValue(h);
                        if (!attendApart) attendQueries(h, h * group, group);
                    }
                },
                prefetching(p[OutputStep], rowsOf(d.output, L.o, nullptr)));

            if (attendApart)
                p[AttendStep].run(slotIndex, [&](int item) {
                    const AttendItems::Part part = d.attend.locate(item);
                    attendQueries(part.head, part.firstQuery, part.queries);
                });

            p[OutputStep].run(
                slotIndex,
                [&] {
                    in[0] = inputsFor(std::array{&L.o}, stagedO ? &d.stagedAttended : nullptr,
                                      d.attended.data(), nullptr)[0];
                },
                [&](int item) {
                    const auto range = d.output.locate(item);
                    addRows(L.o, *in[0], range.r0, range.r1);
                    if (stagedGateUp)
                        d.stagedResidual.publish(d.x.data(), L.postAttentionNorm.data(), range.r0, range.r1,
                                                 isa);
                },
                prefetching(p[GateUpStep], rowsOf(d.gateUp, L.gate, &L.up)));

            p[GateUpStep].run(
                slotIndex,
                [&] {
                    const auto both =
                        inputsFor(std::array{&L.gate, &L.up}, stagedGateUp ? &d.stagedResidual : nullptr,
                                  d.x.data(), L.postAttentionNorm.data());
                    in = {both[0], both[1], nullptr};
                },
                [&](int item) {
                    const auto range = d.gateUp.locate(item);
                    float* gate = d.gate.data() + range.r0;
                    kernels::matVecRows(L.gate, *in[0], gate, range.r0, range.r1, isa);
                    kernels::matVecRows(L.up, *in[1], slot.rows.data(), range.r0, range.r1, isa);
                    ops::swiGlu(gate, slot.rows.data(), std::size_t(range.r1 - range.r0));
                    if (stagedDown) d.stagedGate.publish(d.gate.data(), nullptr, range.r0, range.r1, isa);
                },
                prefetching(p[DownStep], rowsOf(d.down, L.down, nullptr)));

            p[DownStep].run(
                slotIndex,
                [&] {
                    in[0] = inputsFor(std::array{&L.down}, stagedDown ? &d.stagedGate : nullptr,
                                      d.gate.data(), nullptr)[0];
                },
                [&](int item) {
                    const auto range = d.down.locate(item);
                    addRows(L.down, *in[0], range.r0, range.r1);
                    if (stagedNext) d.stagedResidual.publish(d.x.data(), nextNorm, range.r0, range.r1, isa);
                },
                prefetching(nextLayer ? p[kStepsPerLayer + HeadStep] : headPhase, [&](int item) {
                    // The next layer's q/k/v, or after the last layer the output head.
                    if (nextLayer)
                        headRowsOf (*nextLayer)(item);
                    else
                        rowsOf(d.head, *outputHead, nullptr)(item);
                }));
        }

        std::array<const kernels::PreparedInput*, 1> in{};
        headPhase.run(
            slotIndex,
            [&] {
                in = inputsFor(std::array{outputHead}, stagedHead ? &d.stagedResidual : nullptr, d.x.data(),
                               finalNorm.data());
            },
            [&](int item) {
                const auto range = d.head.locate(item);
                kernels::matVecRows(*outputHead, *in[0], logits.data() + range.r0, range.r0, range.r1, isa);
            });
    });
}

} // namespace quorvel::lm
