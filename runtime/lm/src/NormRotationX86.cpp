// The AVX2 and AVX-512 paths of the norm and rotation steps, compiled for those instruction sets
// function by function so that the rest of the library still runs on any x86-64. Built without
// contraction: a multiply and add fused here would round once where the scalar twin rounds twice.
#include "NormRotation.h"

#if defined(__x86_64__)
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

#define QV_AVX2 __attribute__((target("avx2,fma")))
#define QV_AVX512 __attribute__((target("avx512f,avx2,fma")))

QV_AVX2 double sumOfSquaresAvx2(const float* x, int n) {
    // Squares of floats are exact in double: the fused multiply-add rounds only the add, as the
    // scalar sum does.
    __m256d sums = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        sums = _mm256_fmadd_pd(v, v, sums);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sums);
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < n; ++i)
        total += double(x[i]) * x[i];
    return total;
}

QV_AVX2 void scaleTimesAvx2(const float* x, float scale, const float* weight, int n, float* out) {
    const __m256 s = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(
            out + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(x + i), s), _mm256_loadu_ps(weight + i)));
    for (; i < n; ++i)
        out[i] = x[i] * scale * weight[i];
}

QV_AVX512 void scaleTimesAvx512(const float* x, float scale, const float* weight, int n, float* out) {
    const __m512 s = _mm512_set1_ps(scale);
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(
            out + i, _mm512_mul_ps(_mm512_mul_ps(_mm512_loadu_ps(x + i), s), _mm512_loadu_ps(weight + i)));
    if (i == n) return;
    const __mmask16 lanes = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_ps(out + i, lanes,
                          _mm512_mul_ps(_mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, x + i), s),
                                        _mm512_maskz_loadu_ps(lanes, weight + i)));
}

QV_AVX2 void rotateHalvesAvx2(float* x, int half, const float* cosines, const float* sines) {
    float* y = x + half;
    int i = 0;
    for (; i + 8 <= half; i += 8) {
        const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(y + i);
        const __m256 c = _mm256_loadu_ps(cosines + i), s = _mm256_loadu_ps(sines + i);
        _mm256_storeu_ps(x + i, _mm256_sub_ps(_mm256_mul_ps(a, c), _mm256_mul_ps(b, s)));
        _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_mul_ps(b, c), _mm256_mul_ps(a, s)));
    }
    for (; i < half; ++i) {
        const float a = x[i], b = y[i];
        x[i] = a * cosines[i] - b * sines[i];
        y[i] = b * cosines[i] + a * sines[i];
    }
}

QV_AVX512 void rotateHalvesAvx512(float* x, int half, const float* cosines, const float* sines) {
    float* y = x + half;
    for (int i = 0; i < half; i += 16) {
        const __mmask16 lanes = half - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (half - i)) - 1);
        const __m512 a = _mm512_maskz_loadu_ps(lanes, x + i), b = _mm512_maskz_loadu_ps(lanes, y + i);
        const __m512 c = _mm512_maskz_loadu_ps(lanes, cosines + i),
                     s = _mm512_maskz_loadu_ps(lanes, sines + i);
        _mm512_mask_storeu_ps(x + i, lanes, _mm512_sub_ps(_mm512_mul_ps(a, c), _mm512_mul_ps(b, s)));
        _mm512_mask_storeu_ps(y + i, lanes, _mm512_add_ps(_mm512_mul_ps(b, c), _mm512_mul_ps(a, s)));
    }
}

} // namespace quorvel::lm::kernels::detail
#endif
