// The key-value cache's conversions between floats and halves on F16C, eight at a time, compiled for
// it function by function: only the paths past the CPU check reach them.
#include <algorithm>

#include "Attention.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

#define QV_F16C __attribute__((target("avx,f16c")))

QV_F16C void widenF16c(const std::uint16_t* halves, std::size_t count, float* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i,
                         _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i))));
    if (i == count) return;
    std::uint16_t rest[8] = {};
    std::copy(halves + i, halves + count, rest);
    float wide[8];
    _mm256_storeu_ps(wide, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rest))));
    std::copy(wide, wide + (count - i), out + i);
}

QV_F16C void narrowF16c(const float* x, std::size_t count, std::uint16_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT));
    if (i == count) return;
    float rest[8] = {};
    std::copy(x + i, x + count, rest);
    std::uint16_t narrow[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(narrow),
                     _mm256_cvtps_ph(_mm256_loadu_ps(rest), _MM_FROUND_TO_NEAREST_INT));
    std::copy(narrow, narrow + (count - i), out + i);
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
// Never reached: without x86 the dispatch takes the scalar paths.
void widenF16c(const std::uint16_t* halves, std::size_t count, float* out) {
    widenScalar(halves, count, out);
}
void narrowF16c(const float* x, std::size_t count, std::uint16_t* out) {
    narrowScalar(x, count, out);
}
} // namespace quorvel::lm::kernels::detail

#endif
