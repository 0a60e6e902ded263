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
    for (int j = 0; j < cache.positions; ++j) {
        const float* key = cache.keys + std::size_t(j) * cache.stride;
        for (int h = 0; h < group; ++h) {
            float dot = 0.0f;
            for (int i = 0; i < headDim; ++i) dot += q[h * headDim + i] * key[i];
            scores[std::size_t(h) * cache.positions + j] = dot;
        }
    }
    softmaxRows(scores, group, cache.positions, scale);
    std::fill(out, out + std::size_t(group) * headDim, 0.0f);
    for (int j = 0; j < cache.positions; ++j) {
        const float* value = cache.values + std::size_t(j) * cache.stride;
        for (int h = 0; h < group; ++h) {
            const float p = scores[std::size_t(h) * cache.positions + j];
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

// Σ a·b over n floats (a multiple of eight) in four independent chains, left as eight lanes.
QV_AVX2 inline __m256 sliceDot(const float* a, const float* b, int n) {
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(),
           acc3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i < n; i += 8) acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    return _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
}

}  // namespace

// Keys row by row for every head of the group; then each output slice of eight sums the values,
// which by then sit in the core's cache.
QV_AVX2 bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                           float* scores, float* out) {
    if (headDim % 8 != 0) return false;
    const int n = cache.positions;
    // Cached rows hold every key-value head, so one head's rows lie a whole row apart, each in its
    // own page where the hardware prefetcher does not follow: fetch keys and values a few positions
    // ahead by hand (the values are read again just after, from the core's cache).
    constexpr int kAhead = 6;
    const std::size_t rowBytes = std::size_t(headDim) * sizeof(float);
    for (int j = 0; j < n; ++j) {
        const float* key = cache.keys + std::size_t(j) * cache.stride;
        if (j + kAhead < n) {
            const char* nextKey = reinterpret_cast<const char*>(key + kAhead * cache.stride);
            const char* nextValue = reinterpret_cast<const char*>(cache.values + std::size_t(j + kAhead) * cache.stride);
            for (std::size_t b = 0; b < rowBytes; b += 64) {
                _mm_prefetch(nextKey + b, _MM_HINT_T0);
                _mm_prefetch(nextValue + b, _MM_HINT_T1);
            }
        }
        for (int h = 0; h < group; ++h)
            scores[std::size_t(h) * n + j] = horizontalSum(sliceDot(q + std::size_t(h) * headDim, key, headDim));
    }
    softmaxRows(scores, group, n, scale);
    for (int h = 0; h < group; ++h) {
        float* oh = out + std::size_t(h) * headDim;
        const float* ph = scores + std::size_t(h) * n;
        for (int i = 0; i < headDim; i += 8) {
            const int width = headDim - i >= 32 ? 4 : 1;
            __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
            for (int j = 0; j < n; ++j) {
                const __m256 p = _mm256_set1_ps(ph[j]);
                const float* value = cache.values + std::size_t(j) * cache.stride + i;
                for (int k = 0; k < width; ++k) acc[k] = _mm256_fmadd_ps(p, _mm256_loadu_ps(value + 8 * k), acc[k]);
            }
            for (int k = 0; k < width; ++k) _mm256_storeu_ps(oh + i + 8 * k, acc[k]);
            i += 8 * (width - 1);
        }
    }
    return true;
}

#else

bool attendOneAvx2(const float*, int, int, const AttentionSpan&, float, float*, float*) { return false; }

#endif

}  // namespace detail
}  // namespace quorvel::lm::kernels
