// AVX-512 paths of the affine matrix-vector kernel: the AVX2 float scheme on sixteen words at a time,
// and the int8 one with AVX512-VNNI on two blocks at a time. Float formats keep their AVX2 path
// (they are bound by memory, not by arithmetic).
#include <algorithm>
#include <cstdint>

#include "Kernels.h"

#if defined(__x86_64__)
#include "Packed512.h"

namespace quorvel::lm::kernels::detail {

namespace {

#define QV_AVX512 __attribute__((target("avx512f,avx512bw,avx2,fma")))

// Sixteen words span one group or two (when a group is eight words); each half of the vector takes
// the scale of its own group.
template <int Bits>
QV_AVX512 void affineRows(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    constexpr int perWord = 32 / Bits;
    constexpr int block = 16 * perWord;
    const __m512i mask = _mm512_set1_epi32((1 << Bits) - 1);
    const auto* codes = static_cast<const std::uint32_t*>(w.data);
    const int groups = w.groups();
    const int blocks = w.cols / block;
    const int halfGroupShift = w.groupSize == block / 2 ? 1 : 0;
    const int blocksPerGroup = halfGroupShift ? 1 : w.groupSize / block;
    const float* xp = in.permuted.data();
    const float* sums = in.groupSums.data();
    for (int r = r0; r < r1; ++r) {
        const std::uint32_t* row = codes + std::size_t(r) * w.wordsPerRow();
        __m512 total = _mm512_setzero_ps();
        for (int b = 0; b < blocks; ++b) {
            const __m512i v = _mm512_loadu_si512(row + std::size_t(b) * 16);
            const float* xb = xp + std::size_t(b) * block;
            __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
            for (int k = 0; k < perWord; k += 2) {
                const __m512 q0 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, k * Bits), mask));
                const __m512 q1 =
                    _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, (k + 1) * Bits), mask));
                acc0 = _mm512_fmadd_ps(q0, _mm512_loadu_ps(xb + k * 16), acc0);
                acc1 = _mm512_fmadd_ps(q1, _mm512_loadu_ps(xb + k * 16 + 16), acc1);
            }
            __m512 scale;
            if (halfGroupShift) {
                const float low = w.scale(r, 2 * b);
                const float high = w.scale(r, 2 * b + 1);
                scale = _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_set1_ps(low)),
                                                            _mm256_castps_pd(_mm256_set1_ps(high)), 1));
            } else {
                scale = _mm512_set1_ps(w.scale(r, b / blocksPerGroup));
            }
            total = _mm512_fmadd_ps(scale, _mm512_add_ps(acc0, acc1), total);
        }
        float biasTerm = 0.0f;
        for (int g = 0; g < groups; ++g)
            biasTerm += w.bias(r, g) * sums[g];
        y[r - r0] = _mm512_reduce_add_ps(total) + biasTerm;
    }
}

} // namespace

} // namespace quorvel::lm::kernels::detail

#define QV_INT8_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))
#include "Int8Rows256.h"

namespace quorvel::lm::kernels::detail {

namespace {

struct Avx512VnniDot {
    QV_INT8_TARGET static __m256i add(__m256i acc, __m256i codes, __m256i x) {
        return _mm256_dpbusd_epi32(acc, codes, x);
    }
};

// Sixteen consecutive group scales (or biases) of a row from group g on, as floats; `count` of them
// are read, the rest are zero (the masked load never touches memory past the row's end).
template <bool Bf16>
QV_INT8_TARGET inline __m512 loadGroupValues(const std::uint16_t* bf16, const float* f32, std::size_t g,
                                             int count) {
    const __mmask16 mask = __mmask16((1u << count) - 1);
    if constexpr (Bf16) {
        const __m256i raw = _mm256_maskz_loadu_epi16(mask, bf16 + g);
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(raw), 16));
    } else {
        return _mm512_maskz_loadu_ps(mask, f32 + g);
    }
}

// Two blocks per 64-byte load: lanes 0–7 of the sums belong to the first block, 8–15 to the second,
// each scaled by its own group scale times its activation step. Those combined scales are built
// sixteen blocks at a time per row and then spread to the pairs by a permutation; the bias term
// Σ bias · Σx rides in the same accumulator.
template <int Rows, bool Bf16>
QV_INT8_TARGET inline void int8Pass512(const WeightMatrix& w, const PreparedInput& in, int r, float* y) {
    const std::size_t rowBytes = w.wordsPerRow() * 4;
    const auto* codes = static_cast<const std::uint8_t*>(w.data) + std::size_t(r) * rowBytes;
    const std::size_t groups = std::size_t(w.groups());
    const int blocks = w.cols / kInt8Block;
    const int groupShift = __builtin_ctz(unsigned(w.groupSize / kInt8Block));
    const __m512i low = _mm512_set1_epi8(0x0F);
    // Lane l of a chunk's scales takes block l's group, (first block + l) >> shift − first group.
    const __m512i blockToGroup = _mm512_srli_epi32(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), unsigned(groupShift));
    const __m512i pairLanes = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const std::int8_t* xs = in.codes();
    __m512 total[Rows];
    for (int i = 0; i < Rows; ++i)
        total[i] = _mm512_setzero_ps();
    for (int first = 0; first < blocks; first += 16) {
        const int count = std::min(16, blocks - first);
        const std::size_t g0 = std::size_t(first >> groupShift);
        const int groupCount = ((first + count - 1) >> groupShift) - int(g0) + 1;
        const __m512 steps =
            _mm512_maskz_loadu_ps(__mmask16((1u << count) - 1), in.blockScales.data() + first);
        __m512 scales[Rows];
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const std::size_t at = std::size_t(r + i) * groups + g0;
            const __m512 s = loadGroupValues<Bf16>(w.scalesBf16, w.scalesF32.data(), at, groupCount);
            scales[i] = _mm512_mul_ps(_mm512_permutexvar_ps(blockToGroup, s), steps);
        }
        __m512i lanes = pairLanes;
        for (int p = first / 2; p < (first + count) / 2; ++p) {
            const __m512i even = _mm512_loadu_si512(xs + p * 2 * kInt8Block);
            const __m512i odd = _mm512_loadu_si512(xs + p * 2 * kInt8Block + 64);
#pragma GCC unroll 4
            for (int i = 0; i < Rows; ++i) {
                const __m512i v = _mm512_loadu_si512(codes + i * rowBytes + p * 64);
                __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), _mm512_and_si512(v, low), even);
                dot = _mm512_dpbusd_epi32(dot, _mm512_and_si512(_mm512_srli_epi16(v, 4), low), odd);
                total[i] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(dot), _mm512_permutexvar_ps(lanes, scales[i]),
                                           total[i]);
            }
            lanes = _mm512_add_epi32(lanes, _mm512_set1_epi32(2));
        }
    }
    for (std::size_t g = 0; g < groups; g += 16) {
        const int count = int(std::min<std::size_t>(16, groups - g));
        const __m512 sums = _mm512_maskz_loadu_ps(__mmask16((1u << count) - 1), in.groupSums.data() + g);
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const std::size_t at = std::size_t(r + i) * groups + g;
            total[i] = _mm512_fmadd_ps(loadGroupValues<Bf16>(w.biasesBf16, w.biasesF32.data(), at, count),
                                       sums, total[i]);
        }
    }
    for (int i = 0; i < Rows; ++i)
        y[i] = _mm512_reduce_add_ps(total[i]);
}

template <bool Bf16>
QV_INT8_TARGET void int8Rows512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int r = r0;
    for (; r + 4 <= r1; r += 4)
        int8Pass512<4, Bf16>(w, in, r, y + (r - r0));
    for (; r < r1; ++r)
        int8Pass512<1, Bf16>(w, in, r, y + (r - r0));
}

// A tile's integer dot products through one chunk of the packed layout, each block in its own lane,
// even and odd elements apart so that the dependent `dpbusd` chains stay short. Whole chunks
// (nearly all) take their row strides as constants and load without masks; a narrower last chunk
// loads only its own `lanes` (the rest read as zero codes).
template <int Rows, int Bits, bool Whole>
QV_INT8_TARGET inline void packedSteps512(const std::uint8_t* loads, int lanes, const std::int8_t* xs,
                                          __m512i* even, __m512i* odd, const PackedSpan& span) {
    constexpr int tile = PackedLayout::kTileRows, perStep = Bits / 4;
    const int loadBytes = Whole ? PackedLayout::kLoadBytes : 4 * lanes;
    const __mmask16 laneMask = __mmask16((1u << lanes) - 1);
    const __m512i low = _mm512_set1_epi8(0x0F);
    for (int i = 0; i < Rows; ++i)
        even[i] = odd[i] = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int p = 0; p < PackedLayout::kSteps; ++p) {
        const std::uint8_t* step = loads + p * perStep * tile * loadBytes;
        if (Rows == tile) prefetchAhead(step, (perStep * tile * loadBytes + 63) / 64, span);
        const __m512i xe = _mm512_loadu_si512(xs + p * 2 * PackedLayout::kLoadBytes);
        const __m512i xo =
            _mm512_loadu_si512(xs + p * 2 * PackedLayout::kLoadBytes + PackedLayout::kLoadBytes);
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const __m512i v = chunkCodes512<Whole>(step + i * loadBytes, laneMask);
            if constexpr (Bits == 4) {
                even[i] = _mm512_dpbusd_epi32(even[i], _mm512_and_si512(v, low), xe);
                odd[i] = _mm512_dpbusd_epi32(odd[i], _mm512_and_si512(_mm512_srli_epi16(v, 4), low), xo);
            } else {
                even[i] = _mm512_dpbusd_epi32(even[i], v, xe);
                odd[i] = _mm512_dpbusd_epi32(
                    odd[i], chunkCodes512<Whole>(step + (tile + i) * loadBytes, laneMask), xo);
            }
        }
    }
}

// Rows r … r + Rows − 1 of one tile of a packed matrix of `Bits`-bit codes. Each 32-bit lane of a
// row's accumulators sums one block of the chunk, so the integer dot products run through a whole
// chunk with no conversion; then one multiply by the sixteen blocks' scale · step and one by the
// biases against the group sums finish the chunk (see packedSteps512).
template <int Rows, bool Bf16, int Bits>
QV_INT8_TARGET inline void packedPass512(const WeightMatrix& w, const PreparedInput& in, int r, float* y,
                                         const PackedSpan& span) {
    constexpr int tile = PackedLayout::kTileRows;
    const PackedLayout& layout = w.layout;
    const int first = r % tile;
    const ChunkGroups512 groups = chunkGroups512(layout);
    __m512 total[Rows];
    for (int i = 0; i < Rows; ++i)
        total[i] = _mm512_setzero_ps();
    for (int c = 0; c < layout.chunkCount; ++c) {
        const int lanes = layout.lanes(c);
        const std::uint8_t* chunk = w.packedChunk(r, c);
        const std::uint8_t* loads = chunk + layout.loadOffset(0, first, lanes);
        const std::int8_t* xs = in.codes() + c * PackedLayout::kChunkBlocks * kInt8Block;
        __m512i even[Rows], odd[Rows];
        if (Rows == tile) prefetchAhead(chunk, int(layout.headerBytes / 64), span);
        if (lanes == PackedLayout::kChunkBlocks)
            packedSteps512<Rows, Bits, true>(loads, lanes, xs, even, odd, span);
        else
            packedSteps512<Rows, Bits, false>(loads, lanes, xs, even, odd, span);
        const __m512 steps = chunkSteps512(in.blockScales.data(), c);
        const __m512 sums = chunkSums512(in.groupSums.data(), layout, c, groups);
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i)
            total[i] = addChunk512(total[i], _mm512_cvtepi32_ps(_mm512_add_epi32(even[i], odd[i])),
                                   chunkValues512<Bf16>(chunk, layout, first + i, groups), steps, sums);
    }
    for (int i = 0; i < Rows; ++i)
        y[i] = _mm512_reduce_add_ps(total[i]);
}

template <bool Bf16, int Bits>
QV_INT8_TARGET void packedRows512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    constexpr int tile = PackedLayout::kTileRows;
    if (r0 >= r1) return;
    const PackedSpan span = startPackedSpan(w, r0, r1);
    const WholeTiles tiles = wholeTiles(r0, r1);
    int r = r0;
    for (; r < tiles.begin; ++r)
        packedPass512<1, Bf16, Bits>(w, in, r, y + (r - r0), span);
    for (; r < tiles.end; r += tile)
        packedPass512<tile, Bf16, Bits>(w, in, r, y + (r - r0), span);
    for (; r < r1; ++r)
        packedPass512<1, Bf16, Bits>(w, in, r, y + (r - r0), span);
}

} // namespace

void packedRowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    const bool bf16 = w.layout.valueBytes == 2;
    if (w.bits == 8)
        return bf16 ? packedRows512<true, 8>(w, in, y, r0, r1) : packedRows512<false, 8>(w, in, y, r0, r1);
    if (bf16)
        packedRows512<true, 4>(w, in, y, r0, r1);
    else
        packedRows512<false, 4>(w, in, y, r0, r1);
}

void int8RowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    if (!in.pairedBlocks) return int8Rows256<Avx512VnniDot>(w, in, y, r0, r1);
    if (w.scalesBf16 && w.biasesBf16) return int8Rows512<true>(w, in, y, r0, r1);
    if (!w.scalesBf16 && !w.biasesBf16) return int8Rows512<false>(w, in, y, r0, r1);
    int8Rows256<Avx512VnniDot>(w, in, y, r0, r1);
}

bool avx512Permutes(const WeightMatrix& w) {
    if (w.format != WeightMatrix::Format::Affine || (w.bits != 4 && w.bits != 8)) return false;
    const int block = 16 * (32 / w.bits);
    return w.cols % block == 0 && (w.groupSize == block / 2 || w.groupSize % block == 0);
}

bool matVecRowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    if (in.lanes != 16 || !avx512Permutes(w)) return false;
    if (w.bits == 4)
        affineRows<4>(w, in, y, r0, r1);
    else
        affineRows<8>(w, in, y, r0, r1);
    return true;
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
bool avx512Permutes(const WeightMatrix&) {
    return false;
}
bool matVecRowsAvx512(const WeightMatrix&, const PreparedInput&, float*, int, int) {
    return false;
}
void int8RowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
void packedRowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    int8RowsScalar(w, in, y, r0, r1);
}
} // namespace quorvel::lm::kernels::detail

#endif
