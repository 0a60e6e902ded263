// One token's attention over the key-value cache: the scalar path, and an AVX2 path compiled for
// AVX2 function by function so that the rest of the library still runs on any x86-64.
#include "Attention.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::lm::kernels {

void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa) {
    if (isa != Isa::Scalar && detail::attendOneAvx2(q, group, headDim, cache, scale, scores, out)) return;
    detail::attendOneScalar(q, group, headDim, cache, scale, scores, out);
}

namespace detail {

void softmaxRows(float* scores, int group, int positions, float scale) {
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        float peak = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j) peak = std::max(peak, row[j] * scale);
        double sum = 0.0;
        for (int j = 0; j < positions; ++j) {
            row[j] = std::exp(row[j] * scale - peak);
            sum += row[j];
        }
        const float inverse = float(1.0 / sum);
        for (int j = 0; j < positions; ++j) row[j] *= inverse;
    }
}

void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                     float* out) {
    const int n = cache.positions;
    for (int j = 0; j < n; ++j) {
        const float* key = cache.keys + std::size_t(j) * cache.stride;
        for (int h = 0; h < group; ++h) {
            float dot = 0.0f;
            for (int i = 0; i < headDim; ++i) dot += q[h * headDim + i] * key[i];
            scores[std::size_t(h) * n + j] = dot;
        }
    }
    softmaxRows(scores, group, n, scale);
    std::fill(out, out + std::size_t(group) * headDim, 0.0f);
    for (int j = 0; j < n; ++j) {
        const float* value = cache.values + std::size_t(j) * cache.stride;
        for (int h = 0; h < group; ++h) {
            const float p = scores[std::size_t(h) * n + j];
            for (int i = 0; i < headDim; ++i) out[h * headDim + i] += p * value[i];
        }
    }
}

#if defined(__x86_64__)

#define QV_AVX2 __attribute__((target("avx2,fma,f16c")))

namespace {

QV_AVX2 inline float horizontalSum(__m256 v) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

// Scores of G query heads (G ≤ 2) against every key: each key is loaded once for the group, and two
// chains per head keep the multiply-adds in flight.
template <int G>
QV_AVX2 void scoreKeys(const float* q, int headDim, const AttentionSpan& cache, float* scores) {
    const int n = cache.positions;
    for (int j = 0; j < n; ++j) {
        const float* key = cache.keys + std::size_t(j) * cache.stride;
        __m256 even[G], odd[G];
        for (int h = 0; h < G; ++h) even[h] = odd[h] = _mm256_setzero_ps();
        for (int i = 0; i < headDim; i += 16) {
            const __m256 k0 = _mm256_loadu_ps(key + i), k1 = _mm256_loadu_ps(key + i + 8);
            for (int h = 0; h < G; ++h) {
                even[h] = _mm256_fmadd_ps(_mm256_loadu_ps(q + h * headDim + i), k0, even[h]);
                odd[h] = _mm256_fmadd_ps(_mm256_loadu_ps(q + h * headDim + i + 8), k1, odd[h]);
            }
        }
        for (int h = 0; h < G; ++h) scores[std::size_t(h) * n + j] = horizontalSum(_mm256_add_ps(even[h], odd[h]));
    }
}

// out[h] = Σ_j p[h][j] · value_j for G heads, 32 elements of the head at a time so that the
// accumulators stay in registers; each value slice is loaded once for the group.
template <int G>
QV_AVX2 void sumValues(const float* scores, int headDim, const AttentionSpan& cache, float* out) {
    const int n = cache.positions;
    for (int i = 0; i < headDim; i += 32) {
        const int width = std::min(4, (headDim - i) / 8);
        __m256 acc[G][4];
        for (int h = 0; h < G; ++h)
            for (int k = 0; k < 4; ++k) acc[h][k] = _mm256_setzero_ps();
        for (int j = 0; j < n; ++j) {
            const float* value = cache.values + std::size_t(j) * cache.stride + i;
            __m256 p[G];
            for (int h = 0; h < G; ++h) p[h] = _mm256_broadcast_ss(scores + std::size_t(h) * n + j);
            for (int k = 0; k < width; ++k) {
                const __m256 v = _mm256_loadu_ps(value + 8 * k);
                for (int h = 0; h < G; ++h) acc[h][k] = _mm256_fmadd_ps(p[h], v, acc[h][k]);
            }
        }
        for (int h = 0; h < G; ++h)
            for (int k = 0; k < width; ++k) _mm256_storeu_ps(out + h * headDim + i + 8 * k, acc[h][k]);
    }
}

}  // namespace

// Heads two at a time (a lone last head by itself): keys first, then the values, which a head's
// cache rows lay out one after another for the prefetcher.
QV_AVX2 bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                           float* scores, float* out) {
    if (headDim % 16 != 0) return false;
    const std::size_t n = std::size_t(cache.positions);
    int h = 0;
    for (; h + 2 <= group; h += 2) scoreKeys<2>(q + h * headDim, headDim, cache, scores + h * n);
    if (h < group) scoreKeys<1>(q + h * headDim, headDim, cache, scores + h * n);
    softmaxRows(scores, group, cache.positions, scale);
    for (h = 0; h + 2 <= group; h += 2) sumValues<2>(scores + h * n, headDim, cache, out + h * headDim);
    if (h < group) sumValues<1>(scores + h * n, headDim, cache, out + h * headDim);
    return true;
}

#else

bool attendOneAvx2(const float*, int, int, const AttentionSpan&, float, float*, float*) { return false; }

#endif

}  // namespace detail
}  // namespace quorvel::lm::kernels
