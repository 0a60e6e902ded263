#pragma once
// The sum and the largest of the eight lanes of an AVX2 vector, for the kernels both runtimes compile
// for AVX2 function by function (these inline into them). Lanes are joined in one fixed order (lane i
// with i + 4, then with i + 2, then the last two), so that every kernel that sums this way gives the
// same bits.
#if defined(__x86_64__)
#include <immintrin.h>

namespace quorvel::runtime {

__attribute__((target("avx2"))) inline float laneSum(__m256 v) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    return _mm_cvtss_f32(_mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1)));
}

__attribute__((target("avx2"))) inline float laneMax(__m256 v) {
    __m128 peak = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    peak = _mm_max_ps(peak, _mm_movehl_ps(peak, peak));
    return _mm_cvtss_f32(_mm_max_ss(peak, _mm_shuffle_ps(peak, peak, 1)));
}

} // namespace quorvel::runtime
#endif
