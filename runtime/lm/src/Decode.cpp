// One token, or a few decoded together, through the whole model in a single parallel region of the
// pool. Every thread walks
// the same sequence of steps (per layer: the mixing layer's input products and what follows them →
// output product → gate/up products → down product; then the output head) and takes items of each
// step from its own run of them first, then from the others' (runtime/WorkPhase.h); the step after
// waits for all of them, and a thread waiting there asks for the weights of its own run of the
// next step.
//
// An attention layer's first step computes q/k/v rows per key-value head, and a key-value head
// attends in the item that completes its rows, so attention has no step end of its own, unless the
// model has fewer key-value heads than threads: then that item only stores the head's key and value,
// and a step of its own shares out the attention of each head's queries (AttendItems). A DeltaNet
// layer's first step computes its four input products, the items of the convolution's channels
// moving those channels through the convolution at once; its second step runs the recurrence and the
// gated norm, one value head per item.
//
// Additions into the residual are done by the item that computed those rows. Where a step's matrices
// are packed, the items of the step before round its int8 input block by block as they complete it
// (StagedInput), and each thread only scales a few dozen steps and sums for itself; elsewhere each
// thread norms and rounds the whole input before its first item rather than leaving the others idle.
// Nothing is allocated and no thread sleeps in the middle of a token.
//
// Several rows (a draft being checked) go through the same steps together: each item does its work for
// every row in turn, so the weights it reads come from memory once and from the cache for the other
// rows, and each row's sums are exactly those of decoding it alone (rows in order: a row's key and
// value, and its DeltaNet state, are there for the rows after it).
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "Attention.h"
#include "DeltaNetOps.h"
#include "DeltaRule.h"
#include "KVCacheState.h"
#include "LayerOps.h"
#include "ModelImpl.h"
#include "WeightPrefetch.h"

namespace quorvel::lm {

namespace {

enum Step { InputStep, MixStep, OutputStep, GateUpStep, DownStep };
constexpr int kStepsPerLayer = DecodeScratch::kStepsPerLayer;

// The matrices one step multiplies its input by: up to four.
struct StepMatrices {
    std::array<const WeightMatrix*, 4> m{};
    int count = 0;
};
using Prepared = std::array<const kernels::PreparedInput*, 4>;

StepMatrices inputMatricesOf(const LayerWeights& L) {
    if (L.kind == LayerKind::DeltaNet)
        return {{&L.deltaNet.qkv, &L.deltaNet.z, &L.deltaNet.b, &L.deltaNet.a}, 4};
    return {{&L.q, &L.k, &L.v, nullptr}, 3};
}
StepMatrices matricesOf(const WeightMatrix& first, const WeightMatrix* second = nullptr) {
    return {{&first, second, nullptr, nullptr}, second ? 2 : 1};
}

// Readies `input` for each matrix of a step in this slot's own buffers, once per layout.
Prepared prepareInputs(const StepMatrices& step, const float* input,
                       std::array<kernels::PreparedInput, 4>& buffers, kernels::Isa isa) {
    Prepared prepared{};
    for (int i = 0; i < step.count; ++i) {
        for (int j = 0; j < i && !prepared[std::size_t(i)]; ++j)
            if (kernels::samePreparation(*step.m[std::size_t(i)], *step.m[std::size_t(j)]))
                prepared[std::size_t(i)] = prepared[std::size_t(j)];
        if (prepared[std::size_t(i)]) continue;
        kernels::prepare(*step.m[std::size_t(i)], input, isa, buffers[std::size_t(i)],
                         kernels::Activations::Int8);
        prepared[std::size_t(i)] = &buffers[std::size_t(i)];
    }
    return prepared;
}

// Whether a step's matrices read one staged input: packed, one preparation serving them all.
bool takesStaged(const StepMatrices& step, kernels::Isa isa) {
    if (isa == kernels::Isa::Scalar) return false;
    for (int i = 0; i < step.count; ++i)
        if (!step.m[std::size_t(i)]->packed || !kernels::samePreparation(*step.m[std::size_t(i)], *step.m[0]))
            return false;
    return true;
}

// This slot's input of row r for the matrices of a step: its view of `staged` where the step reads one
// (scaled by the norm's factor when `norm` is given), else prepared here from `input`, normalised
// with `norm` first when given.
Prepared stepInputs(const StepMatrices& step, const StagedInput* staged, const float* input,
                    const float* norm, int width, double eps, SlotScratch& slot, int r, kernels::Isa isa) {
    auto& buffers = slot.prepared[std::size_t(r)];
    // A row's own normed copy: a prepared input may point into it rather than copy it.
    float* normed = slot.normed.data() + std::size_t(r) * std::size_t(width);
    if (staged) {
        staged->use(*step.m[0], norm ? staged->normScale(eps) : 1.0, buffers[0]);
        Prepared shared;
        shared.fill(&buffers[0]);
        return shared;
    }
    if (norm) {
        ops::rmsNorm(input, norm, width, eps, normed);
        input = normed;
    }
    return prepareInputs(step, input, buffers, isa);
}

// Rows [r0, r1) of a product for every decoded row: each(r, t0, t1) over pieces of kRowTile weight
// rows, every decoded row before the next piece, so that a piece read from memory for the first row is
// in the core's nearest cache for the others. One row takes the whole range at once.
constexpr int kRowTile = DecodeScratch::kRowTile;
template <class Each> void byPieces(int m, int r0, int r1, Each&& each) {
    if (m == 1) {
        each(0, r0, r1);
        return;
    }
    for (int t0 = r0; t0 < r1; t0 += kRowTile)
        for (int r = 0; r < m; ++r)
            each(r, t0, std::min(r1, t0 + kRowTile));
}

} // namespace

void Model::Impl::decodeRows(std::span<const int> tokens, KVCacheState& cache, int position,
                             std::vector<float>& logits, bool recorded) const {
    const ModelConfig& c = config;
    DecodeScratch& d = cache.decode;
    const int m = int(tokens.size());
    const int hd = c.headDim, group = c.heads / c.kvHeads, hidden = c.hiddenSize;
    const float scale = float(1.0 / std::sqrt(double(hd)));
    const double eps = c.rmsNormEps;
    const DeltaNetShape& dn = c.deltaNet;
    const std::size_t headFloats = std::size_t(dn.keyDim) * dn.valueDim;
    const float queryScale = dn.keyDim ? float(1.0 / std::sqrt(double(dn.keyDim))) : 0.0f;
    const std::size_t vocab = std::size_t(c.vocabSize);
    logits.resize(std::size_t(m) * vocab);

    d.fitRows(m);
    for (int r = 0; r < m; ++r) {
        embedding.dequantizeRows(tokens[std::size_t(r)], tokens[std::size_t(r)] + 1, d.x(r));
        ops::rotaryAngles(position + r, inverseFrequencies, d.cosines(r), d.sines(r));
    }
    const int slots = pool->size();
    // Attention gets a step of its own where a key-value head's queries are shared out (fewer heads
    // than threads), and where several rows are decoded: each row's attention is then an item, rather
    // than every row's falling to the one thread that completes the head's products.
    const int attendParts = d.attend.items() > 0 ? d.attend.items() : c.kvHeads;
    const int attendItems = d.attend.items() > 0 || m > 1 ? attendParts * m : 0;
    for (int l = 0; l < c.layers; ++l) {
        const bool delta = layers[std::size_t(l)].kind == LayerKind::DeltaNet;
        runtime::WorkPhase* p = &d.phases[std::size_t(l) * kStepsPerLayer];
        p[InputStep].reset(delta ? d.deltaNetRows.items.items() : d.heads.items(), slots);
        p[MixStep].reset(delta ? dn.valueHeads : attendItems, slots);
        p[OutputStep].reset(d.output.items(), slots);
        p[GateUpStep].reset(d.gateUp.items(), slots);
        p[DownStep].reset(d.down.items(), slots);
        // What a rewind would replay of this layer's rows.
        if (delta && recorded) {
            DeltaNetState& state = cache.deltaNet(l);
            state.inputs.resize(std::size_t(m) * dn.channels());
            state.keys.resize(std::size_t(m) * dn.keyWidth());
            state.values.resize(std::size_t(m) * dn.valueWidth());
            state.decays.resize(std::size_t(m) * dn.valueHeads);
            state.betas.resize(std::size_t(m) * dn.valueHeads);
        }
    }
    for (int i = 0; i < c.layers * c.kvHeads; ++i)
        d.headRowsDone[std::size_t(i)].value.store(0, std::memory_order_relaxed);
    runtime::WorkPhase& headPhase = d.phases[std::size_t(c.layers) * kStepsPerLayer];
    headPhase.reset(d.head.items(), slots);
    for (auto* list : {&d.stagedResidual, &d.stagedAttended, &d.stagedMixer, &d.stagedGate})
        for (int r = 0; r < m; ++r)
            (*list)[std::size_t(r)].reset();
    const bool stagedHead = takesStaged(matricesOf(*outputHead), isa);
    // The first layer's input, by this thread alone: the embedding rows are there already.
    if (takesStaged(inputMatricesOf(layers[0]), isa))
        for (int r = 0; r < m; ++r)
            d.stagedResidual[std::size_t(r)].publish(d.x(r), layers[0].inputNorm.data(), 0, hidden, isa);

    pool->parallelRegion([&](int slotIndex) {
        SlotScratch& slot = d.slots[std::size_t(slotIndex)];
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
        // The rows an item of a layer's input step reads.
        const auto inputRowsOf = [&](const LayerWeights& N) {
            return [&, &N = N](int item) {
                const StepMatrices matrices = inputMatricesOf(N);
                const auto add = [&](int i, int r0, int r1) {
                    ahead.add(*matrices.m[std::size_t(i)], r0, r1);
                };
                if (N.kind == LayerKind::DeltaNet)
                    d.deltaNetRows.forEachRange(item, add);
                else
                    d.heads.forEachRange(item, add);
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
        // Every row's input for a step's matrices, from the rows of `input` (or of `staged`); with
        // several rows, for each packed matrix also all of them together, each set from its own.
        std::array<Prepared, DecodeScratch::kMaxRows> in{};
        std::array<bool, 4> together{};
        std::array<int, 4> rowsFor{}; // the slot.together that holds matrix i's rows
        const auto sameInputs = [&](int i, int j) {
            for (int r = 0; r < m; ++r)
                if (in[std::size_t(r)][std::size_t(i)] != in[std::size_t(r)][std::size_t(j)]) return false;
            return true;
        };
        const auto prepareAll = [&](const StepMatrices& matrices, std::vector<StagedInput>* staged,
                                    RowBuffer& input, const float* norm) {
            for (int r = 0; r < m; ++r)
                in[std::size_t(r)] = stepInputs(matrices, staged ? &(*staged)[std::size_t(r)] : nullptr,
                                                input(r), norm, hidden, eps, slot, r, isa);
            for (int i = 0; i < matrices.count; ++i) {
                const WeightMatrix& w = *matrices.m[std::size_t(i)];
                together[std::size_t(i)] = m > 1 && kernels::takesRows(w);
                if (!together[std::size_t(i)]) continue;
                // Matrices reading one input (q, k, v; gate and up) share its rows.
                rowsFor[std::size_t(i)] = i;
                for (int j = 0; j < i && rowsFor[std::size_t(i)] == i; ++j)
                    if (together[std::size_t(j)] &&
                        kernels::samePreparation(w, *matrices.m[std::size_t(j)]) && sameInputs(i, j))
                        rowsFor[std::size_t(i)] = rowsFor[std::size_t(j)];
                if (rowsFor[std::size_t(i)] != i) continue;
                kernels::PreparedRows& rows = slot.together[std::size_t(i)];
                rows.shape(w, m, kernels::Activations::Int8);
                for (int r = 0; r < m; ++r)
                    kernels::setRow(w, r, *in[std::size_t(r)][std::size_t(i)], rows);
            }
        };
        // Rows [t0, t1) of w · (each decoded row's input i) into y + r · ldy for row r: a tile of
        // weights read and unpacked once for all the rows where w is packed, else piece by piece. An item
        // taking its rows in pieces names where it ends (`aheadTo`), so that each piece's stream runs on
        // into the next one's weights.
        const auto product = [&](const WeightMatrix& w, int i, float* y, std::size_t ldy, int t0, int t1,
                                 int aheadTo = 0) {
            if (together[std::size_t(i)]) {
                kernels::matMulRows(w, slot.together[std::size_t(rowsFor[std::size_t(i)])], y, ldy, t0, t1,
                                    isa, aheadTo);
                return;
            }
            byPieces(m, t0, t1, [&](int r, int a, int b) {
                kernels::matVecRows(w, *in[std::size_t(r)][std::size_t(i)],
                                    y + std::size_t(r) * ldy + (a - t0), a, b, isa);
            });
        };
        // Elements [r0, r1) of every decoded row of `rows` are final: their staged inputs count them
        // once for all the rows.
        const auto publishAll = [&](std::vector<StagedInput>& staged, RowBuffer& rows, const float* weight,
                                    int r0, int r1) {
            StagedInput::publishRows(
                staged.data(), m, [&](int r) -> const float* { return rows(r); }, weight, r0, r1, isa);
        };
        // Adds rows [r0, r1) of w · input into every row of the residual stream.
        const auto addRows = [&](const WeightMatrix& w, int r0, int r1) {
            if (m == 1) {
                kernels::matVecRows(w, *in[0][0], slot.rows.data(), r0, r1, isa);
                ops::addInto(d.x(0) + r0, slot.rows.data(), std::size_t(r1 - r0));
                return;
            }
            for (int t0 = r0; t0 < r1; t0 += kRowTile) {
                const int t1 = std::min(r1, t0 + kRowTile);
                product(w, 0, slot.rows.data(), kRowTile, t0, t1, r1);
                for (int r = 0; r < m; ++r)
                    ops::addInto(d.x(r) + t0, slot.rows.data() + std::size_t(r) * kRowTile,
                                 std::size_t(t1 - t0));
            }
        };
        for (int l = 0; l < c.layers; ++l) {
            const LayerWeights& L = layers[std::size_t(l)];
            const bool delta = L.kind == LayerKind::DeltaNet;
            runtime::WorkPhase* p = &d.phases[std::size_t(l) * kStepsPerLayer];

            const StepMatrices inputs = inputMatricesOf(L);
            const bool stagedIn = takesStaged(inputs, isa);
            const bool stagedO = takesStaged(matricesOf(L.o), isa);
            const bool stagedGateUp = takesStaged(matricesOf(L.gate, &L.up), isa);
            const bool stagedDown = takesStaged(matricesOf(L.down), isa);
            // After the down product: the next layer's input step, or the output head, and its norm.
            const LayerWeights* nextLayer = l + 1 < c.layers ? &layers[std::size_t(l) + 1] : nullptr;
            const bool stagedNext = nextLayer ? takesStaged(inputMatricesOf(*nextLayer), isa) : stagedHead;
            const float* nextNorm = nextLayer ? nextLayer->inputNorm.data() : finalNorm.data();
            // The mixing step's output, the output product's input.
            std::vector<StagedInput>& stagedMixed = delta ? d.stagedMixer : d.stagedAttended;
            RowBuffer& mixed = delta ? d.mixer : d.attended;
            const auto prepareInput = [&] {
                prepareAll(inputs, stagedIn ? &d.stagedResidual : nullptr, d.x, L.inputNorm.data());
            };

            if (delta) {
                DeltaNetState& state = cache.deltaNet(l);
                const DeltaNetWeights& W = L.deltaNet;
                const std::array<RowBuffer*, 4> out = {&d.mixed, &d.z, &d.b, &d.a};
                const std::size_t channels = std::size_t(dn.channels());
                p[InputStep].run(slotIndex, prepareInput, [&](int item) {
                    d.deltaNetRows.forEachRange(item, [&](int i, int r0, int r1) {
                        RowBuffer& y = *out[std::size_t(i)];
                        product(*inputs.m[std::size_t(i)], i, y(0) + r0, std::size_t(y.width), r0, r1);
                        if (i != 0) return;
                        // These channels' inputs are complete: through the convolution, row after row.
                        for (int r = 0; r < m; ++r) {
                            if (recorded)
                                std::copy(d.mixed(r) + r0, d.mixed(r) + r1,
                                          state.inputs.begin() +
                                              std::ptrdiff_t(std::size_t(r) * channels + r0));
                            deltanet::convolve(W.convTaps.data(), dn.convKernel, dn.channels(),
                                               state.window.data(), d.mixed(r), d.convolved(r), r0, r1);
                        }
                    });
                });
                // Value head j, row after row: its key head's query and key normalised, one step of the
                // recurrence, the gated norm; its share of the output product's input is then final.
                p[MixStep].run(
                    slotIndex, [] {},
                    [&](int j) {
                        const int perKey = dn.valueHeads / dn.keyHeads;
                        const std::size_t key = std::size_t(j / perKey) * dn.keyDim;
                        const std::size_t at = std::size_t(j) * dn.valueDim;
                        for (int r = 0; r < m; ++r) {
                            const float* convolved = d.convolved(r);
                            deltanet::l2Normalize(convolved + key, dn.keyDim, queryScale, slot.query.data());
                            deltanet::l2Normalize(convolved + dn.keyWidth() + key, dn.keyDim, 1.0f,
                                                  slot.key.data());
                            float decay = 0.0f, beta = 0.0f;
                            deltanet::gates(d.a(r)[j], d.b(r)[j], W.negA[std::size_t(j)],
                                            W.dtBias[std::size_t(j)], decay, beta);
                            kernels::DeltaRows row;
                            row.keys = slot.key.data();
                            row.queries = slot.query.data();
                            row.values = convolved + 2 * dn.keyWidth() + at;
                            row.decays = &decay;
                            row.betas = &beta;
                            float* to = state.to(j, headFloats, recorded);
                            kernels::deltaRule(r == 0 ? state.from(j, headFloats) : to, to, dn.keyDim,
                                               dn.valueDim, 1, row, slot.head.data(), 0, isa);
                            deltanet::gatedNorm(slot.head.data(), d.z(r) + at, W.norm.data(), dn.valueDim,
                                                eps, d.mixer(r) + at);
                            if (recorded) {
                                const std::size_t gate = std::size_t(r) * dn.valueHeads + std::size_t(j);
                                state.decays[gate] = decay;
                                state.betas[gate] = beta;
                                std::copy_n(row.values, dn.valueDim,
                                            state.values.begin() +
                                                std::ptrdiff_t(std::size_t(r) * dn.valueWidth() + at));
                                // A key head's key, once (its value heads share it).
                                if (j % perKey == 0)
                                    std::copy_n(slot.key.data(), dn.keyDim,
                                                state.keys.begin() +
                                                    std::ptrdiff_t(std::size_t(r) * dn.keyWidth() + key));
                            }
                        }
                        if (stagedO)
                            publishAll(d.stagedMixer, d.mixer, nullptr, int(at), int(at) + dn.valueDim);
                    },
                    prefetching(p[OutputStep], rowsOf(d.output, L.o, nullptr)));
            } else {
                // Key-value head h finishes its new key and value of row r and stores them.
                const auto storeKeyValue = [&](int h, int r) {
                    float* k = d.k(r) + std::size_t(h) * hd;
                    float* v = d.v(r) + std::size_t(h) * hd;
                    L.finishKeyValue(h, c, d.cosines(r), d.sines(r), k, v);
                    kernels::storeKey(cache.keys(l, h), hd, position + r, k, isa);
                    kernels::storeValue(cache.values(l, h), hd, position + r, v, isa);
                };
                // Query heads [first, first + count) of key-value head h are finished and attend, row
                // after row; their share of the output product's input is then final. No other item
                // touches those heads. With output gates each head's query is followed by its gate in
                // q: the queries are finished apart, and the gate multiplies what the head attended.
                const auto attendQueries = [&](int h, int first, int count, int r0, int r1) {
                    const std::size_t firstHead = std::size_t(first);
                    for (int r = r0; r < r1; ++r) {
                        float* q = d.q(r);
                        float* queries = c.attentionOutputGate ? d.queries(r) : q;
                        float* attended = d.attended(r);
                        for (std::size_t head = firstHead; head < firstHead + std::size_t(count); ++head) {
                            if (c.attentionOutputGate)
                                std::copy_n(q + head * 2 * hd, hd, queries + head * hd);
                            L.finishQuery(int(head), c, d.cosines(r), d.sines(r), queries + head * hd);
                        }
                        kernels::attendOne(
                            queries + firstHead * hd, count, hd,
                            {cache.keys(l, h), cache.values(l, h), std::size_t(hd), position + r + 1}, scale,
                            slot.scores.data(), attended + firstHead * hd, isa);
                        if (c.attentionOutputGate)
                            for (std::size_t head = firstHead; head < firstHead + std::size_t(count); ++head)
                                ops::gateHead(attended + head * hd, q + head * 2 * hd + hd, hd);
                    }
                    // Rows [r0, r1) count their blocks in row r0's counts: a decode attends all its rows
                    // in one item or each row in its own, so a block is always counted in one place.
                    if (stagedO)
                        StagedInput::publishRows(
                            d.stagedAttended.data() + r0, r1 - r0,
                            [&](int r) -> const float* { return d.attended(r0 + r); }, nullptr, first* hd,
                            (first + count) * hd, isa);
                };
                const bool attendApart = attendItems > 0;
                LineCounter* headRowsDone = &d.headRowsDone[std::size_t(l) * c.kvHeads];
                const std::array<RowBuffer*, 3> qkvOut = {&d.q, &d.k, &d.v};
                p[InputStep].run(
                    slotIndex, prepareInput,
                    [&](int item) {
                        const int rows = d.heads.forEachRange(item, [&](int i, int r0, int r1) {
                            RowBuffer& y = *qkvOut[std::size_t(i)];
                            product(*inputs.m[std::size_t(i)], i, y(0) + r0, std::size_t(y.width), r0, r1);
                        });
                        // Release our rows, acquire the others': the item that completes the head
                        // reads them all.
                        const int h = d.heads.headOf(item);
                        if (headRowsDone[h].value.fetch_add(rows, std::memory_order_acq_rel) + rows ==
                            d.heads.headRows()) {
                            for (int r = 0; r < m; ++r)
                                storeKeyValue(h, r);
                            if (!attendApart) attendQueries(h, h * group, group, 0, m);
                        }
                    },
                    prefetching(p[OutputStep], rowsOf(d.output, L.o, nullptr)));

                if (attendApart)
                    p[MixStep].run(slotIndex, [&](int item) {
                        // A part's rows one after the other: they read the same keys and values.
                        const int at = item / m, r = item % m;
                        const AttendItems::Part part = d.attend.items() > 0
                                                           ? d.attend.locate(at)
                                                           : AttendItems::Part{at, at * group, group};
                        attendQueries(part.head, part.firstQuery, part.queries, r, r + 1);
                    });
            }

            p[OutputStep].run(
                slotIndex,
                [&] { prepareAll(matricesOf(L.o), stagedO ? &stagedMixed : nullptr, mixed, nullptr); },
                [&](int item) {
                    const auto range = d.output.locate(item);
                    addRows(L.o, range.r0, range.r1);
                    if (stagedGateUp)
                        publishAll(d.stagedResidual, d.x, L.postAttentionNorm.data(), range.r0, range.r1);
                },
                prefetching(p[GateUpStep], rowsOf(d.gateUp, L.gate, &L.up)));

            p[GateUpStep].run(
                slotIndex,
                [&] {
                    prepareAll(matricesOf(L.gate, &L.up), stagedGateUp ? &d.stagedResidual : nullptr, d.x,
                               L.postAttentionNorm.data());
                },
                [&](int item) {
                    const auto range = d.gateUp.locate(item);
                    if (m == 1) {
                        float* gate = d.gate(0) + range.r0;
                        kernels::matVecRows(L.gate, *in[0][0], gate, range.r0, range.r1, isa);
                        kernels::matVecRows(L.up, *in[0][1], slot.rows.data(), range.r0, range.r1, isa);
                        ops::swiGlu(gate, slot.rows.data(), std::size_t(range.r1 - range.r0));
                    }
                    for (int t0 = range.r0; m > 1 && t0 < range.r1; t0 += kRowTile) {
                        const int t1 = std::min(range.r1, t0 + kRowTile);
                        product(L.gate, 0, d.gate(0) + t0, std::size_t(d.gate.width), t0, t1, range.r1);
                        product(L.up, 1, slot.rows.data(), kRowTile, t0, t1, range.r1);
                        for (int r = 0; r < m; ++r)
                            ops::swiGlu(d.gate(r) + t0, slot.rows.data() + std::size_t(r) * kRowTile,
                                        std::size_t(t1 - t0));
                    }
                    if (stagedDown) publishAll(d.stagedGate, d.gate, nullptr, range.r0, range.r1);
                },
                prefetching(p[DownStep], rowsOf(d.down, L.down, nullptr)));

            p[DownStep].run(
                slotIndex,
                [&] {
                    prepareAll(matricesOf(L.down), stagedDown ? &d.stagedGate : nullptr, d.gate, nullptr);
                },
                [&](int item) {
                    const auto range = d.down.locate(item);
                    addRows(L.down, range.r0, range.r1);
                    if (stagedNext) publishAll(d.stagedResidual, d.x, nextNorm, range.r0, range.r1);
                },
                prefetching(nextLayer ? p[kStepsPerLayer + InputStep] : headPhase, [&](int item) {
                    // The next layer's input products, or after the last layer the output head.
                    if (nextLayer)
                        inputRowsOf (*nextLayer)(item);
                    else
                        rowsOf(d.head, *outputHead, nullptr)(item);
                }));
        }

        headPhase.run(
            slotIndex,
            [&] {
                prepareAll(matricesOf(*outputHead), stagedHead ? &d.stagedResidual : nullptr, d.x,
                           finalNorm.data());
            },
            [&](int item) {
                const auto range = d.head.locate(item);
                product(*outputHead, 0, logits.data() + range.r0, vocab, range.r0, range.r1);
            });
    });
}

} // namespace quorvel::lm
