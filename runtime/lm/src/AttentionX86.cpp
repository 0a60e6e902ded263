// The AVX2 and AVX-512 paths of one token's attention, compiled for those instruction sets function
// by function so that the rest of the library still runs on any x86-64; attendOne reaches them only
// after the CPU check.
#include <algorithm>

#include "Attention.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

namespace {

#define QV_AVX2 __attribute__((target("avx2,fma")))
#define QV_AVX512 __attribute__((target("avx512f,avx2,fma")))

// Scores of G query heads against every key block: per block, four dimensions at a time into their
// own accumulators so that the multiply-adds do not wait on each other.
template <int G>
QV_AVX2 void scoreBlocksAvx2(const float* q, int headDim, const float* keys, int n, float* scores) {
    for (int j0 = 0; j0 < n; j0 += kKeyBlock) {
        const float* block = keys + std::size_t(j0) * headDim;
        __m256 acc[G][2][2];
        for (auto& head : acc)
            for (auto& parity : head)
                parity[0] = parity[1] = _mm256_setzero_ps();
        for (int i = 0; i < headDim; i += 2) {
            const float* k = block + std::size_t(i) * kKeyBlock;
            const __m256 a0 = _mm256_loadu_ps(k), a1 = _mm256_loadu_ps(k + 8);
            const __m256 b0 = _mm256_loadu_ps(k + 16), b1 = _mm256_loadu_ps(k + 24);
            for (int h = 0; h < G; ++h) {
                const __m256 qa = _mm256_broadcast_ss(q + h * headDim + i);
                const __m256 qb = _mm256_broadcast_ss(q + h * headDim + i + 1);
                acc[h][0][0] = _mm256_fmadd_ps(qa, a0, acc[h][0][0]);
                acc[h][0][1] = _mm256_fmadd_ps(qa, a1, acc[h][0][1]);
                acc[h][1][0] = _mm256_fmadd_ps(qb, b0, acc[h][1][0]);
                acc[h][1][1] = _mm256_fmadd_ps(qb, b1, acc[h][1][1]);
            }
        }
        const int valid = std::min(kKeyBlock, n - j0);
        for (int h = 0; h < G; ++h) {
            float sums[kKeyBlock];
            _mm256_storeu_ps(sums, _mm256_add_ps(acc[h][0][0], acc[h][1][0]));
            _mm256_storeu_ps(sums + 8, _mm256_add_ps(acc[h][0][1], acc[h][1][1]));
            std::copy(sums, sums + valid, scores + std::size_t(h) * n + j0);
        }
    }
}

// out[h] = Σ_j p[h][j] · value_j for G heads, 32 elements of the head at a time so that the
// accumulators stay in registers; each value slice is loaded once for the group.
template <int G>
QV_AVX2 void sumValuesAvx2(const float* scores, int headDim, const AttentionSpan& cache, float* out) {
    const int n = cache.positions;
    for (int i = 0; i < headDim; i += 32) {
        const int width = std::min(4, (headDim - i) / 8);
        __m256 acc[G][4];
        for (auto& head : acc)
            for (auto& a : head)
                a = _mm256_setzero_ps();
        for (int j = 0; j < n; ++j) {
            const float* value = cache.values + std::size_t(j) * cache.valueStride + i;
            __m256 p[G];
            for (int h = 0; h < G; ++h)
                p[h] = _mm256_broadcast_ss(scores + std::size_t(h) * n + j);
            for (int k = 0; k < width; ++k) {
                const __m256 v = _mm256_loadu_ps(value + 8 * k);
                for (int h = 0; h < G; ++h)
                    acc[h][k] = _mm256_fmadd_ps(p[h], v, acc[h][k]);
            }
        }
        for (int h = 0; h < G; ++h)
            for (int k = 0; k < width; ++k)
                _mm256_storeu_ps(out + h * headDim + i + 8 * k, acc[h][k]);
    }
}

template <int G>
QV_AVX512 void scoreBlocksAvx512(const float* q, int headDim, const float* keys, int n, float* scores) {
    for (int j0 = 0; j0 < n; j0 += kKeyBlock) {
        const float* block = keys + std::size_t(j0) * headDim;
        __m512 acc[G][4];
        for (auto& head : acc)
            for (auto& a : head)
                a = _mm512_setzero_ps();
        for (int i = 0; i < headDim; i += 4) {
            const float* k = block + std::size_t(i) * kKeyBlock;
            for (int d = 0; d < 4; ++d) {
                const __m512 key = _mm512_loadu_ps(k + d * kKeyBlock);
                for (int h = 0; h < G; ++h)
                    acc[h][d] = _mm512_fmadd_ps(_mm512_set1_ps(q[h * headDim + i + d]), key, acc[h][d]);
            }
        }
        const __mmask16 valid = __mmask16((1u << std::min(kKeyBlock, n - j0)) - 1);
        for (int h = 0; h < G; ++h)
            _mm512_mask_storeu_ps(
                scores + std::size_t(h) * n + j0, valid,
                _mm512_add_ps(_mm512_add_ps(acc[h][0], acc[h][1]), _mm512_add_ps(acc[h][2], acc[h][3])));
    }
}

// W vectors of sixteen (W · 16 elements of the head) per pass: for a whole 128-wide head of two
// query heads that is sixteen accumulators, and the values stream through once.
template <int G, int W>
QV_AVX512 void sumValuesAvx512(const float* scores, int headDim, int i0, const AttentionSpan& cache,
                               float* out) {
    const int n = cache.positions;
    __m512 acc[G][W];
    for (auto& head : acc)
        for (auto& a : head)
            a = _mm512_setzero_ps();
    for (int j = 0; j < n; ++j) {
        const float* value = cache.values + std::size_t(j) * cache.valueStride + i0;
        __m512 p[G];
        for (int h = 0; h < G; ++h)
            p[h] = _mm512_set1_ps(scores[std::size_t(h) * n + j]);
        for (int k = 0; k < W; ++k) {
            const __m512 v = _mm512_loadu_ps(value + 16 * k);
            for (int h = 0; h < G; ++h)
                acc[h][k] = _mm512_fmadd_ps(p[h], v, acc[h][k]);
        }
    }
    for (int h = 0; h < G; ++h)
        for (int k = 0; k < W; ++k)
            _mm512_storeu_ps(out + h * headDim + i0 + 16 * k, acc[h][k]);
}

template <int G>
QV_AVX512 void sumAllValuesAvx512(const float* scores, int headDim, const AttentionSpan& cache, float* out) {
    int i0 = 0;
    for (; headDim - i0 >= 128; i0 += 128)
        sumValuesAvx512<G, 8>(scores, headDim, i0, cache, out);
    if (headDim - i0 >= 64) sumValuesAvx512<G, 4>(scores, headDim, i0, cache, out), i0 += 64;
    if (headDim - i0 >= 32) sumValuesAvx512<G, 2>(scores, headDim, i0, cache, out), i0 += 32;
    if (headDim - i0 >= 16) sumValuesAvx512<G, 1>(scores, headDim, i0, cache, out);
}

} // namespace

// Heads two at a time (a lone last head by itself): keys first, then the values.
QV_AVX2 bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                           float* scores, float* out) {
    if (headDim % 16 != 0) return false;
    const std::size_t n = std::size_t(cache.positions);
    int h = 0;
    for (; h + 2 <= group; h += 2)
        scoreBlocksAvx2<2>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    if (h < group) scoreBlocksAvx2<1>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    softmaxRows(scores, group, cache.positions, scale);
    for (h = 0; h + 2 <= group; h += 2)
        sumValuesAvx2<2>(scores + h * n, headDim, cache, out + h * headDim);
    if (h < group) sumValuesAvx2<1>(scores + h * n, headDim, cache, out + h * headDim);
    return true;
}

QV_AVX512 bool attendOneAvx512(const float* q, int group, int headDim, const AttentionSpan& cache,
                               float scale, float* scores, float* out) {
    if (headDim % 16 != 0) return false;
    const std::size_t n = std::size_t(cache.positions);
    int h = 0;
    for (; h + 2 <= group; h += 2)
        scoreBlocksAvx512<2>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    if (h < group)
        scoreBlocksAvx512<1>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    softmaxRows(scores, group, cache.positions, scale);
    for (h = 0; h + 2 <= group; h += 2)
        sumAllValuesAvx512<2>(scores + h * n, headDim, cache, out + h * headDim);
    if (h < group) sumAllValuesAvx512<1>(scores + h * n, headDim, cache, out + h * headDim);
    return true;
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
bool attendOneAvx2(const float*, int, int, const AttentionSpan&, float, float*, float*) {
    return false;
}
bool attendOneAvx512(const float*, int, int, const AttentionSpan&, float, float*, float*) {
    return false;
}
} // namespace quorvel::lm::kernels::detail

#endif
