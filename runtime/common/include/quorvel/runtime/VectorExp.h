// The exponential every vector path of both runtimes takes (the gates, the activations, the softmax),
// with its scalar twin: the same steps one element at a time, so that a value does not depend on where
// it sits in a vector.
#pragma once
#include <cstddef>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::runtime {

// e^x = 2^n · e^r with n = round(x · log2 e) and r = x − n · ln 2 (ln 2 in two parts so that r keeps
// its low bits), e^r by a polynomial on |r| ≤ ln 2 / 2: within two ulps of e^x, +∞ above the largest
// float's log, 0 below e^−86.64 (about twice the smallest normal float), NaN for NaN. 2^n is applied
// as 2^(n−1) · 2 so that n = 128, just below the overflow, still has an exponent; the floor keeps
// n ≥ −125, where 2^(n−1) is still a normal float (at −87, n = −126 made it 0).
constexpr float kExpFloor = -86.64f;
constexpr float kExpCeiling = 88.72284f;
constexpr float kExpLog2e = 1.44269504088896341f;
constexpr float kExpLn2High = 0.693359375f, kExpLn2Low = -2.12194440e-4f;
constexpr float kExpPolynomial[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                    4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
// The vector paths' steps one element at a time (their multiply-adds fused by name).
float expTwin(float x);

#if defined(__x86_64__)
// expTwin's steps, eight (sixteen) lanes at a time. max(lowest, x) and min(highest, ·) return their
// second operand for a NaN, which then spreads through the polynomial.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x) {
    const __m256 under = _mm256_cmp_ps(x, _mm256_set1_ps(kExpFloor), _CMP_LT_OQ);
    const __m256 over = _mm256_cmp_ps(x, _mm256_set1_ps(kExpCeiling), _CMP_GT_OQ);
    const __m256 c = _mm256_min_ps(_mm256_set1_ps(kExpCeiling), _mm256_max_ps(_mm256_set1_ps(kExpFloor), x));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(c, _mm256_set1_ps(kExpLog2e)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(kExpLn2High), c);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(kExpLn2Low), r);
    __m256 p = _mm256_set1_ps(kExpPolynomial[0]);
    for (std::size_t i = 1; i < std::size(kExpPolynomial); ++i)
        p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(kExpPolynomial[i]));
    const __m256 e = _mm256_fmadd_ps(_mm256_mul_ps(p, r), r, _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i scaleBits =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(126)), 23);
    const __m256 y = _mm256_mul_ps(_mm256_mul_ps(e, _mm256_castsi256_ps(scaleBits)), _mm256_set1_ps(2.0f));
    return _mm256_blendv_ps(_mm256_andnot_ps(under, y), _mm256_set1_ps(__builtin_inff()), over);
}

__attribute__((target("avx512f,avx2,fma"))) inline __m512 exp16(__m512 x) {
    const __mmask16 under = _mm512_cmp_ps_mask(x, _mm512_set1_ps(kExpFloor), _CMP_LT_OQ);
    const __mmask16 over = _mm512_cmp_ps_mask(x, _mm512_set1_ps(kExpCeiling), _CMP_GT_OQ);
    const __m512 c = _mm512_min_ps(_mm512_set1_ps(kExpCeiling), _mm512_max_ps(_mm512_set1_ps(kExpFloor), x));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(c, _mm512_set1_ps(kExpLog2e)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(kExpLn2High), c);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(kExpLn2Low), r);
    __m512 p = _mm512_set1_ps(kExpPolynomial[0]);
    for (std::size_t i = 1; i < std::size(kExpPolynomial); ++i)
        p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(kExpPolynomial[i]));
    const __m512 e = _mm512_fmadd_ps(_mm512_mul_ps(p, r), r, _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
    const __m512i scaleBits =
        _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(n), _mm512_set1_epi32(126)), 23);
    const __m512 y = _mm512_mul_ps(_mm512_mul_ps(e, _mm512_castsi512_ps(scaleBits)), _mm512_set1_ps(2.0f));
    return _mm512_mask_mov_ps(_mm512_maskz_mov_ps(__mmask16(~under), y), over,
                              _mm512_set1_ps(__builtin_inff()));
}
#endif

} // namespace quorvel::runtime
