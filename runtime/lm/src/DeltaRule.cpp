// One row of the rule for columns j of the state: two passes down the key dimensions, the first summing
// k·S and q·S, the second writing S' = k δ + α S. The columns go in blocks as wide as the registers hold
// (four vectors, eight with AVX-512), then single vectors, then one by one; a column's arithmetic is the
// same in each. o = Sᵀq after the update is α (Sᵀq) + (q·k) δ, so the outputs need no third pass.
#include "DeltaRule.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::lm::kernels {

namespace {

struct Row {
    const float* k;
    const float* q;
    const float* v;
    float alpha, beta, qk;
    float* out;
};

Row rowOf(const DeltaRows& in, int keyDim, int r, float* out, std::size_t outStride) {
    Row row{in.keys + std::size_t(r) * in.keyStride,
            in.queries && out ? in.queries + std::size_t(r) * in.keyStride : nullptr,
            in.values + std::size_t(r) * in.valueStride,
            in.decays[std::size_t(r) * in.gateStride],
            in.betas[std::size_t(r) * in.gateStride],
            0.0f,
            out ? out + std::size_t(r) * outStride : nullptr};
    if (row.q)
        for (int i = 0; i < keyDim; ++i)
            row.qk = std::fma(row.q[i], row.k[i], row.qk);
    return row;
}

// Columns [j0, j1) one at a time: the scalar twin, and the tail of the vector paths.
void columnsScalar(const float* from, float* to, int keyDim, int valueDim, const Row& row, int j0, int j1) {
    for (int j = j0; j < j1; ++j) {
        float sk = 0.0f, sq = 0.0f;
        for (int i = 0; i < keyDim; ++i) {
            const float s = from[std::size_t(i) * valueDim + j];
            sk = std::fma(row.k[i], s, sk);
            if (row.q) sq = std::fma(row.q[i], s, sq);
        }
        const float delta = row.beta * (row.v[j] - row.alpha * sk);
        if (row.q) row.out[j] = std::fma(row.qk, delta, row.alpha * sq);
        for (int i = 0; i < keyDim; ++i) {
            const std::size_t at = std::size_t(i) * valueDim + j;
            to[at] = std::fma(row.k[i], delta, row.alpha * from[at]);
        }
    }
}

// The rows in order, each through `columns(from, to, row)`; the first reads `from`, the rest the state
// the row before left.
template <class Columns>
void eachRow(const float* from, float* to, int keyDim, int rows, const DeltaRows& in, float* out,
             std::size_t outStride, Columns&& columns) {
    for (int r = 0; r < rows; ++r) {
        columns(r == 0 ? from : to, to, rowOf(in, keyDim, r, out, outStride));
    }
}

} // namespace

namespace detail {

void deltaRuleScalar(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                     float* out, std::size_t outStride) {
    eachRow(from, to, keyDim, rows, in, out, outStride, [&](const float* f, float* t, const Row& row) {
        columnsScalar(f, t, keyDim, valueDim, row, 0, valueDim);
    });
}

#if defined(__x86_64__)

// The vector paths share one body over a vector type's operations. A block of WIDE vectors is as wide
// as the registers allow (with AVX-512 the whole row of a 128-wide head); its first pass asks for the
// state's rows kAheadRows ahead, since a head's state comes from memory, not the caches, and the
// rows of a block are too short a run for the hardware's own prefetching to keep up.
#define QV_DELTA_BODY(V, LANES, WIDE, LOAD, STORE, SET1, ZERO, ADD_FMA, MUL, SUB)                            \
    int j = 0;                                                                                               \
    for (; j + WIDE * LANES <= valueDim; j += WIDE * LANES) {                                                \
        V sk[WIDE], sq[WIDE];                                                                                \
        for (int u = 0; u < WIDE; ++u)                                                                       \
            sk[u] = sq[u] = ZERO;                                                                            \
        for (int i = 0; i < std::min(keyDim, kAheadRows); ++i)                                               \
            prefetchRow(from + std::size_t(i) * valueDim + j, WIDE * LANES);                                 \
        for (int i = 0; i < keyDim; ++i) {                                                                   \
            const float* s = from + std::size_t(i) * valueDim + j;                                           \
            if (i + kAheadRows < keyDim) prefetchRow(s + std::size_t(kAheadRows) * valueDim, WIDE * LANES);  \
            const V k = SET1(row.k[i]);                                                                      \
            for (int u = 0; u < WIDE; ++u)                                                                   \
                sk[u] = ADD_FMA(k, LOAD(s + u * LANES), sk[u]);                                              \
            if (row.q) {                                                                                     \
                const V q = SET1(row.q[i]);                                                                  \
                for (int u = 0; u < WIDE; ++u)                                                               \
                    sq[u] = ADD_FMA(q, LOAD(s + u * LANES), sq[u]);                                          \
            }                                                                                                \
        }                                                                                                    \
        const V alpha = SET1(row.alpha), beta = SET1(row.beta);                                              \
        V delta[WIDE];                                                                                       \
        for (int u = 0; u < WIDE; ++u) {                                                                     \
            delta[u] = MUL(beta, SUB(LOAD(row.v + j + u * LANES), MUL(alpha, sk[u])));                       \
            if (row.q) STORE(row.out + j + u * LANES, ADD_FMA(SET1(row.qk), delta[u], MUL(alpha, sq[u])));   \
        }                                                                                                    \
        for (int i = 0; i < keyDim; ++i) {                                                                   \
            const std::size_t at = std::size_t(i) * valueDim + j;                                            \
            const V k = SET1(row.k[i]);                                                                      \
            for (int u = 0; u < WIDE; ++u)                                                                   \
                STORE(to + at + u * LANES, ADD_FMA(k, delta[u], MUL(alpha, LOAD(from + at + u * LANES))));   \
        }                                                                                                    \
    }                                                                                                        \
    for (; j + LANES <= valueDim; j += LANES) {                                                              \
        V sk = ZERO, sq = ZERO;                                                                              \
        for (int i = 0; i < keyDim; ++i) {                                                                   \
            const V s = LOAD(from + std::size_t(i) * valueDim + j);                                          \
            sk = ADD_FMA(SET1(row.k[i]), s, sk);                                                             \
            if (row.q) sq = ADD_FMA(SET1(row.q[i]), s, sq);                                                  \
        }                                                                                                    \
        const V alpha = SET1(row.alpha);                                                                     \
        const V delta = MUL(SET1(row.beta), SUB(LOAD(row.v + j), MUL(alpha, sk)));                           \
        if (row.q) STORE(row.out + j, ADD_FMA(SET1(row.qk), delta, MUL(alpha, sq)));                         \
        for (int i = 0; i < keyDim; ++i) {                                                                   \
            const std::size_t at = std::size_t(i) * valueDim + j;                                            \
            STORE(to + at, ADD_FMA(SET1(row.k[i]), delta, MUL(alpha, LOAD(from + at))));                     \
        }                                                                                                    \
    }                                                                                                        \
    columnsScalar(from, to, keyDim, valueDim, row, j, valueDim);

// Rows ahead of the first pass that the state is asked for, and the request for one row's block.
constexpr int kAheadRows = 8;
inline void prefetchRow(const float* at, int floats) {
    for (int f = 0; f < floats; f += 16)
        __builtin_prefetch(at + f);
}

#define QV_AVX2 __attribute__((target("avx2,fma")))
#define QV_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace {
QV_AVX2 void columnsAvx2(const float* from, float* to, int keyDim, int valueDim, const Row& row){
    QV_DELTA_BODY(__m256, 8, 4, _mm256_loadu_ps, _mm256_storeu_ps, _mm256_set1_ps, _mm256_setzero_ps(),
                  _mm256_fmadd_ps, _mm256_mul_ps, _mm256_sub_ps)} QV_AVX512
    void columnsAvx512(const float* from, float* to, int keyDim, int valueDim, const Row& row) {
    QV_DELTA_BODY(__m512, 16, 8, _mm512_loadu_ps, _mm512_storeu_ps, _mm512_set1_ps, _mm512_setzero_ps(),
                  _mm512_fmadd_ps, _mm512_mul_ps, _mm512_sub_ps)
}
} // namespace

void deltaRuleAvx2(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                   float* out, std::size_t outStride) {
    eachRow(from, to, keyDim, rows, in, out, outStride,
            [&](const float* f, float* t, const Row& row) { columnsAvx2(f, t, keyDim, valueDim, row); });
}

void deltaRuleAvx512(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                     float* out, std::size_t outStride) {
    eachRow(from, to, keyDim, rows, in, out, outStride,
            [&](const float* f, float* t, const Row& row) { columnsAvx512(f, t, keyDim, valueDim, row); });
}

#else
void deltaRuleAvx2(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                   float* out, std::size_t outStride) {
    deltaRuleScalar(from, to, keyDim, valueDim, rows, in, out, outStride);
}
void deltaRuleAvx512(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                     float* out, std::size_t outStride) {
    deltaRuleScalar(from, to, keyDim, valueDim, rows, in, out, outStride);
}
#endif

} // namespace detail

void deltaRule(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
               float* out, std::size_t outStride, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::deltaRuleAvx512(from, to, keyDim, valueDim, rows, in, out, outStride);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::deltaRuleAvx2(from, to, keyDim, valueDim, rows, in, out, outStride);
    case Isa::Scalar:
        break;
    }
    detail::deltaRuleScalar(from, to, keyDim, valueDim, rows, in, out, outStride);
}

} // namespace quorvel::lm::kernels
