// The AVX2 and AVX-512 paths of the elementwise steps, compiled for those instruction sets function by
// function so that the rest of the library still runs on any x86-64; callers reach them only after
// the CPU check. The last partial vector goes through masked loads and stores, so that every element
// takes the same steps wherever it sits.
#include "Elementwise.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the unused merge operand of
// their unmasked forms, which -Wmaybe-uninitialized reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

namespace {

#define QV_AVX2 __attribute__((target("avx2,fma")))
#define QV_AVX512 __attribute__((target("avx512f,avx2,fma")))

// 1 + e^−x.
QV_AVX2 inline __m256 onePlusExpNeg8(__m256 x) {
    return _mm256_add_ps(_mm256_set1_ps(1.0f), runtime::exp8(_mm256_sub_ps(_mm256_setzero_ps(), x)));
}
QV_AVX512 inline __m512 onePlusExpNeg16(__m512 x) {
    return _mm512_add_ps(_mm512_set1_ps(1.0f), runtime::exp16(_mm512_sub_ps(_mm512_setzero_ps(), x)));
}

// Lanes [0, count) of eight, as a mask for maskload and maskstore.
QV_AVX2 inline __m256i firstLanes(std::size_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// What each path computes of x and y: silu(x), silu(x) · y or sigmoid(x) · y, dividing and
// multiplying as the scalar twins do.
enum class Gate { Silu, SiluTimes, SigmoidTimes };

template <Gate G> QV_AVX2 inline __m256 gated8(__m256 x, __m256 y) {
    if constexpr (G == Gate::Silu) return _mm256_div_ps(x, onePlusExpNeg8(x));
    if constexpr (G == Gate::SiluTimes) return _mm256_mul_ps(_mm256_div_ps(x, onePlusExpNeg8(x)), y);
    return _mm256_div_ps(y, onePlusExpNeg8(x));
}
template <Gate G> QV_AVX512 inline __m512 gated16(__m512 x, __m512 y) {
    if constexpr (G == Gate::Silu) return _mm512_div_ps(x, onePlusExpNeg16(x));
    if constexpr (G == Gate::SiluTimes) return _mm512_mul_ps(_mm512_div_ps(x, onePlusExpNeg16(x)), y);
    return _mm512_div_ps(y, onePlusExpNeg16(x));
}

// y is not read for Silu (the caller passes x).
template <Gate G> QV_AVX2 void gatedAvx2(const float* x, const float* y, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, gated8<G>(_mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    if (i == n) return;
    const __m256i lanes = firstLanes(n - i);
    _mm256_maskstore_ps(out + i, lanes,
                        gated8<G>(_mm256_maskload_ps(x + i, lanes), _mm256_maskload_ps(y + i, lanes)));
}

template <Gate G> QV_AVX512 void gatedAvx512(const float* x, const float* y, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, gated16<G>(_mm512_loadu_ps(x + i), _mm512_loadu_ps(y + i)));
    if (i == n) return;
    const __mmask16 lanes = __mmask16((1u << (n - i)) - 1);
    _mm512_mask_storeu_ps(
        out + i, lanes, gated16<G>(_mm512_maskz_loadu_ps(lanes, x + i), _mm512_maskz_loadu_ps(lanes, y + i)));
}

} // namespace

void siluAvx2(const float* x, float* out, std::size_t n) {
    gatedAvx2<Gate::Silu>(x, x, out, n);
}
void siluTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    gatedAvx2<Gate::SiluTimes>(x, y, out, n);
}
void sigmoidTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    gatedAvx2<Gate::SigmoidTimes>(x, y, out, n);
}
void siluAvx512(const float* x, float* out, std::size_t n) {
    gatedAvx512<Gate::Silu>(x, x, out, n);
}
void siluTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    gatedAvx512<Gate::SiluTimes>(x, y, out, n);
}
void sigmoidTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    gatedAvx512<Gate::SigmoidTimes>(x, y, out, n);
}

} // namespace quorvel::lm::kernels::detail
#endif
