// The AVX2 and AVX-512 paths of one token's attention, compiled for those instruction sets function
// by function so that the rest of the library still runs on any x86-64; attendOne reaches them only
// after the CPU check.
#include <algorithm>
#include <limits>

#include "Attention.h"
#include "quorvel/runtime/LaneSums.h"
#include "quorvel/runtime/VectorExp.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics pass a deliberately undefined vector as the unused merge operand of
// their unmasked forms, which -Wmaybe-uninitialized reports once they are inlined here.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

namespace {

// GCC and Clang refuse to inline an intrinsic into a function whose target lacks its instruction
// set, so a function using 256-bit vectors carries this attribute; f16c covers the half-to-float
// conversions.
#define QV_AVX2 __attribute__((target("avx2,fma,f16c")))
// This asks only for the foundation subset of AVX-512, so code under it should stay with avx512f
// intrinsics, whose masks here are __mmask16 over sixteen float lanes.
#define QV_AVX512 __attribute__((target("avx512f,avx2,fma,f16c")))

// Eight (sixteen) cached halves widened to floats.
QV_AVX2 inline __m256 halves8(const std::uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
QV_AVX512 inline __m512 halves16(const std::uint16_t* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// Scores of G query heads against every key block: per block, four dimensions at a time into their
// own accumulators so that the multiply-adds do not wait on each other.
template <int G>
QV_AVX2 void scoreBlocksAvx2(const float* q, int headDim, const std::uint16_t* keys, int n, float* scores) {
    // Keys are grouped in blocks of kKeyBlock positions, and within a block all positions of
    // dimension 0 come first, then all of dimension 1. The blocks before position j0 hold j0 ·
    // headDim halves, which gives the block's address. One query element therefore multiplies a
    // whole run of positions.
    for (int j0 = 0; j0 < n; j0 += kKeyBlock) {
        const std::uint16_t* block = keys + std::size_t(j0) * headDim;
        // Indexed by head, by even or odd dimension, then by lower or upper eight positions of the
        // block; for two heads that makes eight running sums.
        __m256 acc[G][2][2];
#pragma GCC unroll 4
        for (auto& head : acc)
            for (auto& parity : head)
                parity[0] = parity[1] = _mm256_setzero_ps();
        for (int i = 0; i < headDim; i += 2) {
            // The offsets below rely on kKeyBlock being 16: k[0..15] is dimension i for sixteen
            // positions and k[16..31] is dimension i + 1. The step of two also needs an even
            // headDim.
            const std::uint16_t* k = block + std::size_t(i) * kKeyBlock;
            const __m256 a0 = halves8(k), a1 = halves8(k + 8);
            const __m256 b0 = halves8(k + 16), b1 = halves8(k + 24);
#pragma GCC unroll 4
            for (int h = 0; h < G; ++h) {
                const __m256 qa = _mm256_broadcast_ss(q + h * headDim + i);
                const __m256 qb = _mm256_broadcast_ss(q + h * headDim + i + 1);
                acc[h][0][0] = _mm256_fmadd_ps(qa, a0, acc[h][0][0]);
                acc[h][0][1] = _mm256_fmadd_ps(qa, a1, acc[h][0][1]);
                acc[h][1][0] = _mm256_fmadd_ps(qb, b0, acc[h][1][0]);
                acc[h][1][1] = _mm256_fmadd_ps(qb, b1, acc[h][1][1]);
            }
        }
        // The last block is read whole even when it is partly filled, so the key storage must
        // reach a multiple of kKeyBlock. Only the filled part is copied out: with n = 20 the
        // second block has j0 = 16 and valid = 4, and storing all sixteen would run over the next
        // head's row, which starts at n.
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
        // The last pass may be narrower: headDim 48 gives width 4 at i = 0 and width 2 at i = 32.
        // A remainder under eight elements would be left out, which is why the caller admits only
        // multiples of 16.
        const int width = std::min(4, (headDim - i) / 8);
        __m256 acc[G][4];
#pragma GCC unroll 4
        for (auto& head : acc)
#pragma GCC unroll 4
            for (auto& a : head)
                a = _mm256_setzero_ps();
        for (int j = 0; j < n; ++j) {
            // Unlike keys, values are stored position by position, valueStride halves apart, so a
            // slice of one position is contiguous.
            const std::uint16_t* value = cache.values + std::size_t(j) * cache.valueStride + i;
            __m256 p[G];
#pragma GCC unroll 4
            for (int h = 0; h < G; ++h)
                p[h] = _mm256_broadcast_ss(scores + std::size_t(h) * n + j);
#pragma GCC unroll 4
            for (int k = 0; k < width; ++k) {
                const __m256 v = halves8(value + 8 * k);
#pragma GCC unroll 4
                for (int h = 0; h < G; ++h)
                    acc[h][k] = _mm256_fmadd_ps(p[h], v, acc[h][k]);
            }
        }
        // The sums overwrite out, so the caller need not clear it.
        for (int h = 0; h < G; ++h)
            for (int k = 0; k < width; ++k)
                _mm256_storeu_ps(out + h * headDim + i + 8 * k, acc[h][k]);
    }
}

// Same key layout as the AVX2 version, but a block's sixteen positions fit one vector, so the step
// covers four dimensions with one accumulator each; headDim must be a multiple of four.
template <int G>
QV_AVX512 void scoreBlocksAvx512(const float* q, int headDim, const std::uint16_t* keys, int n,
                                 float* scores) {
    for (int j0 = 0; j0 < n; j0 += kKeyBlock) {
        const std::uint16_t* block = keys + std::size_t(j0) * headDim;
        __m512 acc[G][4];
#pragma GCC unroll 4
        for (auto& head : acc)
#pragma GCC unroll 4
            for (auto& a : head)
                a = _mm512_setzero_ps();
        for (int i = 0; i < headDim; i += 4) {
            const std::uint16_t* k = block + std::size_t(i) * kKeyBlock;
#pragma GCC unroll 4
            for (int d = 0; d < 4; ++d) {
                const __m512 key = halves16(k + d * kKeyBlock);
#pragma GCC unroll 4
                for (int h = 0; h < G; ++h)
                    acc[h][d] = _mm512_fmadd_ps(_mm512_set1_ps(q[h * headDim + i + d]), key, acc[h][d]);
            }
        }
        // One bit per filled position: a full block gives (1 << 16) - 1 = 0xFFFF, a block with
        // four positions 0xF. The shift is done in 32 bits, so 16 is still in range, and the
        // masked store leaves the next head's row alone.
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
    // Covers elements i0 to i0 + 16 · W - 1 of each head, which must lie inside headDim: nothing
    // here checks or masks the width.
    const int n = cache.positions;
    __m512 acc[G][W];
#pragma GCC unroll 4
    for (auto& head : acc)
#pragma GCC unroll 8
        for (auto& a : head)
            a = _mm512_setzero_ps();
    for (int j = 0; j < n; ++j) {
        const std::uint16_t* value = cache.values + std::size_t(j) * cache.valueStride + i0;
        __m512 p[G];
#pragma GCC unroll 4
        for (int h = 0; h < G; ++h)
            p[h] = _mm512_set1_ps(scores[std::size_t(h) * n + j]);
#pragma GCC unroll 8
        for (int k = 0; k < W; ++k) {
            const __m512 v = halves16(value + 16 * k);
#pragma GCC unroll 4
            for (int h = 0; h < G; ++h)
                acc[h][k] = _mm512_fmadd_ps(p[h], v, acc[h][k]);
        }
    }
    for (int h = 0; h < G; ++h)
        for (int k = 0; k < W; ++k)
            _mm512_storeu_ps(out + h * headDim + i0 + 16 * k, acc[h][k]);
}

// Splits the head into passes of falling width; headDim 176 runs as 128 + 32 + 16. After the loop
// fewer than 128 elements remain, so each narrower width is needed at most once, and a multiple of
// 16 is covered exactly.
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

// Three passes over each row: its peak, the exponentials and their sum, the division.
QV_AVX2 void softmaxRowsAvx2(float* scores, int group, int positions, float scale) {
    const int whole = positions / 8 * 8;
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        // Minus infinity is the identity of max, so a row shorter than eight positions gets its
        // peak from the scalar loop alone.
        __m256 peaks = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
        for (int j = 0; j < whole; j += 8)
            peaks = _mm256_max_ps(peaks, _mm256_loadu_ps(row + j));
        float peak = runtime::laneMax(peaks);
        for (int j = whole; j < positions; ++j)
            peak = std::max(peak, row[j]);
        peak *= scale; // scale > 0, so the largest product is the product of the largest
        const __m256 scales = _mm256_set1_ps(scale), peakLanes = _mm256_set1_ps(peak);
        __m256 sums = _mm256_setzero_ps();
        for (int j = 0; j < whole; j += 8) {
            // With the peak subtracted the largest exponent is 0, so no exponential overflows and
            // the sum cannot vanish. Scores 2 and 4 at scale 0.5 become exponents -1 and 0, then
            // about 0.37 and 1, and after the division 0.27 and 0.73.
            const __m256 e =
                runtime::exp8(_mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(row + j), scales), peakLanes));
            _mm256_storeu_ps(row + j, e);
            sums = _mm256_add_ps(sums, e);
        }
        double sum = runtime::laneSum(sums);
        for (int j = whole; j < positions; ++j)
            sum += (row[j] = runtime::expTwin(row[j] * scale - peak));
        // The division is done once in double and rounded to float; vector lanes and tail multiply
        // by that same float, so the whole row is scaled alike.
        const __m256 inverse = _mm256_set1_ps(float(1.0 / sum));
        for (int j = 0; j < whole; j += 8)
            _mm256_storeu_ps(row + j, _mm256_mul_ps(_mm256_loadu_ps(row + j), inverse));
        for (int j = whole; j < positions; ++j)
            row[j] *= _mm256_cvtss_f32(inverse);
    }
}

// Same three passes as the AVX2 version, with the positions past the last full vector handled by a
// mask instead of a scalar loop.
QV_AVX512 void softmaxRowsAvx512(float* scores, int group, int positions, float scale) {
    const int whole = positions / 16 * 16;
    // With 20 positions whole is 16 and the mask 0xF; with 32 it is 0, and the masked loads and
    // stores then touch no memory.
    const __mmask16 tail = __mmask16((1u << (positions - whole)) - 1);
    const __m512 lowest = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        // Lanes outside the tail take minus infinity from lowest, so they cannot win the maximum
        // even when every real score is negative.
        __m512 peaks = _mm512_mask_loadu_ps(lowest, tail, row + whole);
        for (int j = 0; j < whole; j += 16)
            peaks = _mm512_max_ps(peaks, _mm512_loadu_ps(row + j));
        const float peak = _mm512_reduce_max_ps(peaks) * scale; // scale > 0 (see above)
        const __m512 scales = _mm512_set1_ps(scale), peakLanes = _mm512_set1_ps(peak);
        __m512 sums = _mm512_setzero_ps();
        for (int j = 0; j < whole; j += 16) {
            const __m512 e =
                runtime::exp16(_mm512_sub_ps(_mm512_mul_ps(_mm512_loadu_ps(row + j), scales), peakLanes));
            _mm512_storeu_ps(row + j, e);
            sums = _mm512_add_ps(sums, e);
        }
        const __m512 tailScores = _mm512_maskz_loadu_ps(tail, row + whole);
        // Unused lanes were loaded as 0 and would come out as exp(-peak), which may be large; they
        // are cleared before last joins the sum.
        const __m512 last = _mm512_maskz_mov_ps(
            tail, runtime::exp16(_mm512_sub_ps(_mm512_mul_ps(tailScores, scales), peakLanes)));
        _mm512_mask_storeu_ps(row + whole, tail, last);
        sums = _mm512_add_ps(sums, last);
        const __m512 inverse = _mm512_set1_ps(float(1.0 / double(_mm512_reduce_add_ps(sums))));
        for (int j = 0; j < whole; j += 16)
            _mm512_storeu_ps(row + j, _mm512_mul_ps(_mm512_loadu_ps(row + j), inverse));
        _mm512_mask_storeu_ps(row + whole, tail,
                              _mm512_mul_ps(_mm512_maskz_loadu_ps(tail, row + whole), inverse));
    }
}

QV_AVX2 void expAvx2(const float* x, int n, float* out) {
    for (int j = 0; j < n; j += 8) {
        // A short final group is padded with zeros and goes through the same vector exponential as
        // the full ones. Each group is read before it is written, so out may be x itself.
        float lanes[8] = {};
        const int count = std::min(8, n - j);
        std::copy(x + j, x + j + count, lanes);
        _mm256_storeu_ps(lanes, runtime::exp8(_mm256_loadu_ps(lanes)));
        std::copy(lanes, lanes + count, out + j);
    }
}

QV_AVX512 void expAvx512(const float* x, int n, float* out) {
    for (int j = 0; j < n; j += 16) {
        // Masked-off lanes are neither read nor written, so the last group stays within n
        // elements.
        const __mmask16 valid = __mmask16((1u << std::min(16, n - j)) - 1);
        _mm512_mask_storeu_ps(out + j, valid, runtime::exp16(_mm512_maskz_loadu_ps(valid, x + j)));
    }
}

// Heads two at a time (a lone last head by itself): keys first, then the values.
QV_AVX2 bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                           float* scores, float* out) {
    // The kernels drop or overrun elements at other widths. Returning false here, before scores or
    // out is touched, leaves the caller free to compute the token another way.
    if (headDim % 16 != 0) return false;
    const std::size_t n = std::size_t(cache.positions);
    // A group of five runs as heads 0-1, 2-3 and then 4. Head h's scores start at h · n and its
    // output at h · headDim, the layout that the softmax and the value sums expect.
    int h = 0;
    for (; h + 2 <= group; h += 2)
        scoreBlocksAvx2<2>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    if (h < group) scoreBlocksAvx2<1>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    // Normalises the whole group in place, so it has to come after every head's scores and before
    // the first value sum.
    softmaxRowsAvx2(scores, group, cache.positions, scale);
    for (h = 0; h + 2 <= group; h += 2)
        sumValuesAvx2<2>(scores + h * n, headDim, cache, out + h * headDim);
    if (h < group) sumValuesAvx2<1>(scores + h * n, headDim, cache, out + h * headDim);
    return true;
}

QV_AVX512 bool attendOneAvx512(const float* q, int group, int headDim, const AttentionSpan& cache,
                               float scale, float* scores, float* out) {
    // Same contract as the AVX2 version: false means nothing was written.
    if (headDim % 16 != 0) return false;
    const std::size_t n = std::size_t(cache.positions);
    int h = 0;
    for (; h + 2 <= group; h += 2)
        scoreBlocksAvx512<2>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    if (h < group)
        scoreBlocksAvx512<1>(q + h * headDim, headDim, cache.keys, cache.positions, scores + h * n);
    // Turns the raw scores into weights in place; the value sums below read the same rows.
    softmaxRowsAvx512(scores, group, cache.positions, scale);
    for (h = 0; h + 2 <= group; h += 2)
        sumAllValuesAvx512<2>(scores + h * n, headDim, cache, out + h * headDim);
    if (h < group) sumAllValuesAvx512<1>(scores + h * n, headDim, cache, out + h * headDim);
    return true;
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
// Gives the same answer as an unsupported head width, with nothing written.
bool attendOneAvx2(const float*, int, int, const AttentionSpan&, float, float*, float*) {
    return false;
}
bool attendOneAvx512(const float*, int, int, const AttentionSpan&, float, float*, float*) {
    return false;
}
// Never reached: the dispatch picks the scalar paths where these instruction sets do not exist.
void softmaxRowsAvx2(float* scores, int group, int positions, float scale) {
    softmaxRowsScalar(scores, group, positions, scale);
}
void softmaxRowsAvx512(float* scores, int group, int positions, float scale) {
    softmaxRowsScalar(scores, group, positions, scale);
}
void expAvx2(const float* x, int n, float* out) {
    for (int j = 0; j < n; ++j)
        out[j] = runtime::expTwin(x[j]);
}
void expAvx512(const float* x, int n, float* out) {
    expAvx2(x, n, out);
}
} // namespace quorvel::lm::kernels::detail

#endif
