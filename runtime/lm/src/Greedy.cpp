// Each SIMD lane keeps the largest number it has seen and where (a strictly larger one replaces it,
// so a lane keeps the first of equal ones); the lanes are then merged by value, ties to the lower
// index. A lane holds no index until it meets a number, so NaNs and leading −∞ are handled alike.
#include "quorvel/lm/Greedy.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "GreedyPaths.h"
#include "Kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvel::lm {

namespace detail {

namespace {

struct Best {
    float value = -std::numeric_limits<float>::infinity();
    int index = -1;
    void offer(float v, int i) {
        if (v > value || (index < 0 && !std::isnan(v)) || (v == value && index >= 0 && i < index)) {
            value = v;
            index = i;
        }
    }
};

// Lanes' winners in, the overall one out; `from` continues with the elements past the vectors.
int finish(const float* values, const std::int32_t* indices, int lanes, std::span<const float> logits,
           int from) {
    Best best;
    for (int l = 0; l < lanes; ++l)
        if (indices[l] >= 0) best.offer(values[l], indices[l]);
    for (int i = from; i < int(logits.size()); ++i)
        best.offer(logits[std::size_t(i)], i);
    return best.index < 0 ? 0 : best.index;
}

} // namespace

int greedyTokenScalar(std::span<const float> logits) {
    if (logits.empty()) return -1;
    return finish(nullptr, nullptr, 0, logits, 0);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) int greedyTokenAvx2(std::span<const float> logits) {
    if (logits.empty()) return -1;
    const int n = int(logits.size());
    __m256 best = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256i where = _mm256_set1_epi32(-1);
    __m256i at = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(logits.data() + i);
        const __m256 unset = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), where));
        const __m256 take = _mm256_or_ps(_mm256_cmp_ps(v, best, _CMP_GT_OQ),
                                         _mm256_and_ps(unset, _mm256_cmp_ps(v, v, _CMP_ORD_Q)));
        best = _mm256_blendv_ps(best, v, take);
        where =
            _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(where), _mm256_castsi256_ps(at), take));
        at = _mm256_add_epi32(at, _mm256_set1_epi32(8));
    }
    alignas(32) float values[8];
    alignas(32) std::int32_t indices[8];
    _mm256_store_ps(values, best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), where);
    return finish(values, indices, 8, logits, i);
}

__attribute__((target("avx512f"))) int greedyTokenAvx512(std::span<const float> logits) {
    if (logits.empty()) return -1;
    const int n = int(logits.size());
    __m512 best = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    __m512i where = _mm512_set1_epi32(-1);
    __m512i at = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_loadu_ps(logits.data() + i);
        const __mmask16 unset = _mm512_cmplt_epi32_mask(where, _mm512_setzero_si512());
        const __mmask16 take =
            _mm512_cmp_ps_mask(v, best, _CMP_GT_OQ) | (unset & _mm512_cmp_ps_mask(v, v, _CMP_ORD_Q));
        best = _mm512_mask_mov_ps(best, take, v);
        where = _mm512_mask_mov_epi32(where, take, at);
        at = _mm512_add_epi32(at, _mm512_set1_epi32(16));
    }
    alignas(64) float values[16];
    alignas(64) std::int32_t indices[16];
    _mm512_store_ps(values, best);
    _mm512_store_si512(indices, where);
    return finish(values, indices, 16, logits, i);
}
#else
int greedyTokenAvx2(std::span<const float> logits) {
    return greedyTokenScalar(logits);
}
int greedyTokenAvx512(std::span<const float> logits) {
    return greedyTokenScalar(logits);
}
#endif

} // namespace detail

int greedyToken(std::span<const float> logits) {
    switch (kernels::bestIsa()) {
    case kernels::Isa::Avx512:
        return detail::greedyTokenAvx512(logits);
    case kernels::Isa::AvxVnni:
    case kernels::Isa::Avx2:
        return detail::greedyTokenAvx2(logits);
    case kernels::Isa::Scalar:
        break;
    }
    return detail::greedyTokenScalar(logits);
}

} // namespace quorvel::lm
