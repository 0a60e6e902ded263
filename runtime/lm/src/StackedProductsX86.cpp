// The AVX2 and AVX-512 paths of the prompt pass's causal products, compiled for those instruction sets
// function by function. Both hold a block of rows × a few vectors of columns in registers and run
// down the summed index, so each input element is loaded once per block and every output is one
// chain of fused multiply-adds (the scalar twin's order). A block of rows stops at the positions its
// last row sees, which skips the masked future of the causal product.
#include <algorithm>
#include <type_traits>

#include "Attention.h"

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

// Rows a block holds: with the vectors below, 24 (AVX-512) or 12 (AVX2) accumulators.
constexpr int kRows = 6;
constexpr int kVectors512 = 4;
constexpr int kVectors256 = 2;

QV_AVX512 inline __mmask16 mask16(int left) {
    return left >= 16 ? __mmask16(0xFFFF) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

QV_AVX2 inline __m256i mask8(int left) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// out[r][c] = Σ_i a[r · aStride + i] · b[i · bStride + c] for R rows and `columns` columns, up to 64
// columns a step, down the summed index: the scores (queries × keys down the dimensions) and the sums
// (weights × values down the positions) alike.
template <int R>
QV_AVX512 void blockProduct512(const float* a, std::size_t aStride, int depth, const float* b,
                               std::size_t bStride, int columns, float* out, std::size_t outStride) {
    for (int c0 = 0; c0 < columns; c0 += 16 * kVectors512) {
        __mmask16 mask[kVectors512];
        for (int v = 0; v < kVectors512; ++v)
            mask[v] = mask16(columns - c0 - 16 * v);
        __m512 acc[R][kVectors512];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors512; ++v)
                acc[r][v] = _mm512_setzero_ps();
        const float* row = b + c0;
        for (int i = 0; i < depth; ++i, row += bStride) {
            __m512 bv[kVectors512];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors512; ++v)
                bv[v] = _mm512_maskz_loadu_ps(mask[v], row + 16 * v);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const __m512 av = _mm512_set1_ps(a[std::size_t(r) * aStride + std::size_t(i)]);
#pragma GCC unroll 4
                for (int v = 0; v < kVectors512; ++v)
                    acc[r][v] = _mm512_fmadd_ps(av, bv[v], acc[r][v]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors512; ++v)
                _mm512_mask_storeu_ps(out + std::size_t(r) * outStride + c0 + 16 * v, mask[v], acc[r][v]);
    }
}

template <int R>
QV_AVX2 void blockProduct256(const float* a, std::size_t aStride, int depth, const float* b,
                             std::size_t bStride, int columns, float* out, std::size_t outStride) {
    for (int c0 = 0; c0 < columns; c0 += 8 * kVectors256) {
        __m256i mask[kVectors256];
        for (int v = 0; v < kVectors256; ++v)
            mask[v] = mask8(columns - c0 - 8 * v);
        __m256 acc[R][kVectors256];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors256; ++v)
                acc[r][v] = _mm256_setzero_ps();
        const float* row = b + c0;
        for (int i = 0; i < depth; ++i, row += bStride) {
            __m256 bv[kVectors256];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors256; ++v)
                bv[v] = _mm256_maskload_ps(row + 8 * v, mask[v]);
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const __m256 av = _mm256_set1_ps(a[std::size_t(r) * aStride + std::size_t(i)]);
#pragma GCC unroll 4
                for (int v = 0; v < kVectors256; ++v)
                    acc[r][v] = _mm256_fmadd_ps(av, bv[v], acc[r][v]);
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors256; ++v)
                _mm256_maskstore_ps(out + std::size_t(r) * outStride + c0 + 8 * v, mask[v], acc[r][v]);
    }
}

// Runs `block` on the rows kRows at a time (the last block smaller), each block over the positions
// its last row sees; the block's row count comes as a constant, for the kernels' register blocks.
template <typename Block> inline void byBlocks(int n, int firstVisible, int group, Block&& block) {
    for (int r0 = 0; r0 < n; r0 += kRows) {
        const int rows = std::min(kRows, n - r0);
        const int seen = firstVisible + (r0 + rows - 1) / group;
        static_assert(kRows == 6);
        switch (rows) {
        case 6:
            block(r0, std::integral_constant<int, 6>{}, seen);
            break;
        case 5:
            block(r0, std::integral_constant<int, 5>{}, seen);
            break;
        case 4:
            block(r0, std::integral_constant<int, 4>{}, seen);
            break;
        case 3:
            block(r0, std::integral_constant<int, 3>{}, seen);
            break;
        case 2:
            block(r0, std::integral_constant<int, 2>{}, seen);
            break;
        default:
            block(r0, std::integral_constant<int, 1>{}, seen);
            break;
        }
    }
}

} // namespace

QV_AVX512 void stackedScoresAvx512(const float* queries, int n, int headDim, const float* keys,
                                   std::size_t keyStride, int firstVisible, int group, float* scores,
                                   std::size_t scoreStride) {
    byBlocks(n, firstVisible, group, [&](int r0, auto rows, int columns) {
        const float* q = queries + std::size_t(r0) * headDim;
        float* s = scores + std::size_t(r0) * scoreStride;
        blockProduct512<decltype(rows)::value>(q, std::size_t(headDim), headDim, keys, keyStride, columns, s,
                                               scoreStride);
    });
}

QV_AVX512 void stackedSumsAvx512(const float* weights, std::size_t weightStride, int n, int headDim,
                                 const float* values, int firstVisible, int group, float* out) {
    byBlocks(n, firstVisible, group, [&](int r0, auto rows, int positions) {
        const float* w = weights + std::size_t(r0) * weightStride;
        float* o = out + std::size_t(r0) * headDim;
        blockProduct512<decltype(rows)::value>(w, weightStride, positions, values, std::size_t(headDim),
                                               headDim, o, std::size_t(headDim));
    });
}

QV_AVX2 void stackedScoresAvx2(const float* queries, int n, int headDim, const float* keys,
                               std::size_t keyStride, int firstVisible, int group, float* scores,
                               std::size_t scoreStride) {
    byBlocks(n, firstVisible, group, [&](int r0, auto rows, int columns) {
        const float* q = queries + std::size_t(r0) * headDim;
        float* s = scores + std::size_t(r0) * scoreStride;
        blockProduct256<decltype(rows)::value>(q, std::size_t(headDim), headDim, keys, keyStride, columns, s,
                                               scoreStride);
    });
}

QV_AVX2 void stackedSumsAvx2(const float* weights, std::size_t weightStride, int n, int headDim,
                             const float* values, int firstVisible, int group, float* out) {
    byBlocks(n, firstVisible, group, [&](int r0, auto rows, int positions) {
        const float* w = weights + std::size_t(r0) * weightStride;
        float* o = out + std::size_t(r0) * headDim;
        blockProduct256<decltype(rows)::value>(w, weightStride, positions, values, std::size_t(headDim),
                                               headDim, o, std::size_t(headDim));
    });
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
// Never reached: the dispatch picks the scalar paths where these instruction sets do not exist.
void stackedScoresAvx2(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                       int firstVisible, int group, float* scores, std::size_t scoreStride) {
    stackedScoresScalar(queries, n, headDim, keys, keyStride, firstVisible, group, scores, scoreStride);
}
void stackedScoresAvx512(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                         int firstVisible, int group, float* scores, std::size_t scoreStride) {
    stackedScoresScalar(queries, n, headDim, keys, keyStride, firstVisible, group, scores, scoreStride);
}
void stackedSumsAvx2(const float* weights, std::size_t weightStride, int n, int headDim, const float* values,
                     int firstVisible, int group, float* out) {
    stackedSumsScalar(weights, weightStride, n, headDim, values, firstVisible, group, out);
}
void stackedSumsAvx512(const float* weights, std::size_t weightStride, int n, int headDim,
                       const float* values, int firstVisible, int group, float* out) {
    stackedSumsScalar(weights, weightStride, n, headDim, values, firstVisible, group, out);
}
} // namespace quorvel::lm::kernels::detail

#endif
