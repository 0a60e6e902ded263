#pragma once
// The 256-bit int8 affine kernels (the file's layout, and the packed one further down), included by
// each file that compiles them for one instruction set:
// that file defines QV_INT8_TARGET (its target attribute) and a `Dot` with
// `static __m256i add(__m256i acc, __m256i codes, __m256i x)`, adding to each 32-bit lane the
// products of its four unsigned codes (at most 15) with the four signed activations beside them,
// `add2`, the same for two pairs of codes and activations at once, and, where it runs the packed
// kernels, `addBytes`, the same for codes of a whole byte.
//
// A block of 64 elements is 32 bytes of codes: the low nibbles meet the even elements, the high
// nibbles the odd ones, which prepare() has laid out in that order.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Kernels.h"

template <class Dot> QV_INT8_TARGET inline float horizontalSum256(__m256 v) {
    __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    return _mm_cvtss_f32(sum);
}

template <class Dot> QV_INT8_TARGET inline __m256i load256(const void* at) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(at));
}

// The first `lanes` 32-bit lanes from `at` (none read past them), zeros above.
template <class Dot> QV_INT8_TARGET inline __m256i loadLanes256(const std::uint8_t* at, int lanes) {
    if (lanes >= 8) return load256<Dot>(at);
    if (lanes <= 0) return _mm256_setzero_si256();
    const __m256i mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(at), mask);
}

// Eight consecutive group scales (or biases) from index `at` on, as floats, reading nothing at or
// past `end`, the row's end (the values there come out zero).
template <class Dot, bool Bf16>
QV_INT8_TARGET inline __m256 groupValues256(const std::uint16_t* bf16, const float* f32, std::size_t at,
                                            std::size_t end) {
    if constexpr (Bf16) {
        std::uint16_t copy[8] = {};
        const std::uint16_t* from = bf16 + at;
        if (at + 8 > end) {
            for (std::size_t i = 0; at + i < end; ++i)
                copy[i] = bf16[at + i];
            from = copy;
        }
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(raw), 16));
    } else {
        float copy[8] = {};
        const float* from = f32 + at;
        if (at + 8 > end) {
            for (std::size_t i = 0; at + i < end; ++i)
                copy[i] = f32[at + i];
            from = copy;
        }
        return _mm256_loadu_ps(from);
    }
}

// `Rows` consecutive rows from r, sharing each activation load. Group scale times activation step
// is formed for eight blocks at a time per row, then spread to each block by a permutation; the
// bias term Σ bias · Σx rides in the same accumulator.
template <class Dot, int Rows, bool Bf16>
QV_INT8_TARGET inline void int8Pass256(const quorvel::lm::WeightMatrix& w,
                                       const quorvel::lm::kernels::PreparedInput& in, int r, float* y) {
    using quorvel::lm::kernels::kInt8Block;
    const std::size_t rowBytes = w.wordsPerRow() * 4;
    const auto* codes = static_cast<const std::uint8_t*>(w.data) + std::size_t(r) * rowBytes;
    const std::size_t groups = std::size_t(w.groups());
    const int blocks = w.cols / kInt8Block;
    const int groupShift = __builtin_ctz(unsigned(w.groupSize / kInt8Block));
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i blockToGroup = _mm256_srli_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), groupShift);
    const std::int8_t* xs = in.codes();
    __m256 total[Rows];
    for (int i = 0; i < Rows; ++i)
        total[i] = _mm256_setzero_ps();
    for (int first = 0; first < blocks; first += 8) {
        const int last = std::min(blocks, first + 8);
        const std::size_t g0 = std::size_t(first >> groupShift);
        // Padded with zeros to a multiple of sixteen blocks.
        const __m256 steps = _mm256_loadu_ps(in.blockScales.data() + first);
        __m256 scales[Rows];
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const __m256 s =
                groupValues256<Dot, Bf16>(w.scalesBf16, w.scalesF32.data(), std::size_t(r + i) * groups + g0,
                                          std::size_t(r + i + 1) * groups);
            scales[i] = _mm256_mul_ps(_mm256_permutevar8x32_ps(s, blockToGroup), steps);
        }
        for (int b = first; b < last; ++b) {
            const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + b * kInt8Block));
            const __m256i odd =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + b * kInt8Block + 32));
            const __m256i lane = _mm256_set1_epi32(b - first);
#pragma GCC unroll 4
            for (int i = 0; i < Rows; ++i) {
                const __m256i v =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + i * rowBytes + b * 32));
                __m256i dot = Dot::add(_mm256_setzero_si256(), _mm256_and_si256(v, low), even);
                dot = Dot::add(dot, _mm256_and_si256(_mm256_srli_epi16(v, 4), low), odd);
                total[i] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(dot), _mm256_permutevar8x32_ps(scales[i], lane),
                                           total[i]);
            }
        }
    }
    for (std::size_t g = 0; g < groups; g += 8) {
        // groupSums is padded like blockScales.
        const __m256 sums = _mm256_loadu_ps(in.groupSums.data() + g);
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const __m256 biases =
                groupValues256<Dot, Bf16>(w.biasesBf16, w.biasesF32.data(), std::size_t(r + i) * groups + g,
                                          std::size_t(r + i + 1) * groups);
            total[i] = _mm256_fmadd_ps(biases, sums, total[i]);
        }
    }
    for (int i = 0; i < Rows; ++i)
        y[i] = horizontalSum256<Dot>(total[i]);
}

template <class Dot, bool Bf16>
QV_INT8_TARGET void int8Rows256Of(const quorvel::lm::WeightMatrix& w,
                                  const quorvel::lm::kernels::PreparedInput& in, float* y, int r0, int r1) {
    int r = r0;
    for (; r + 4 <= r1; r += 4)
        int8Pass256<Dot, 4, Bf16>(w, in, r, y + (r - r0));
    for (; r < r1; ++r)
        int8Pass256<Dot, 1, Bf16>(w, in, r, y + (r - r0));
}

template <class Dot>
QV_INT8_TARGET void int8Rows256(const quorvel::lm::WeightMatrix& w,
                                const quorvel::lm::kernels::PreparedInput& in, float* y, int r0, int r1) {
    if (w.scalesBf16 && w.biasesBf16) return int8Rows256Of<Dot, true>(w, in, y, r0, r1);
    if (!w.scalesBf16 && !w.biasesBf16) return int8Rows256Of<Dot, false>(w, in, y, r0, r1);
    quorvel::lm::kernels::detail::int8RowsScalar(w, in, y, r0, r1);
}

// One row's scales and biases in one chunk of a packed matrix, for blocks 0–7 and 8–15 of it.
struct ChunkValues256 {
    __m256 lowScales, highScales, lowBiases, highBiases;
};
template <class Dot, bool Bf16>
QV_INT8_TARGET __attribute__((always_inline)) inline ChunkValues256
chunkValues256(const std::uint8_t* chunk, const quorvel::lm::PackedLayout& layout, int row) {
    const int groups = layout.groupsPerChunk;
    const std::uint8_t* scaleAt = chunk + layout.scaleOffset(row);
    const std::uint8_t* biasAt = chunk + layout.biasOffset(row);
    const auto* scaleBf16 = reinterpret_cast<const std::uint16_t*>(scaleAt);
    const auto* scaleF32 = reinterpret_cast<const float*>(scaleAt);
    const auto* biasBf16 = reinterpret_cast<const std::uint16_t*>(biasAt);
    const auto* biasF32 = reinterpret_cast<const float*>(biasAt);
    const std::size_t count = std::size_t(groups);
    ChunkValues256 v;
    v.lowScales = groupValues256<Dot, Bf16>(scaleBf16, scaleF32, 0, count);
    if (groups == quorvel::lm::PackedLayout::kChunkBlocks) {
        v.highScales = groupValues256<Dot, Bf16>(scaleBf16, scaleF32, 8, count);
    } else {
        const __m256i lowGroups =
            _mm256_srli_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), layout.groupShift);
        const __m256i highGroups =
            _mm256_srli_epi32(_mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15), layout.groupShift);
        v.highScales = _mm256_permutevar8x32_ps(v.lowScales, highGroups);
        v.lowScales = _mm256_permutevar8x32_ps(v.lowScales, lowGroups);
    }
    v.lowBiases = groupValues256<Dot, Bf16>(biasBf16, biasF32, 0, count);
    v.highBiases = groupValues256<Dot, Bf16>(biasBf16, biasF32, 8, count);
    return v;
}

// An input's group sums for chunk c, zero past the chunk's groups so that bias lanes there add
// nothing.
inline void chunkSums256(const float* groupSums, const quorvel::lm::PackedLayout& layout, int c,
                         float* sums) {
    for (int g = 0; g < quorvel::lm::PackedLayout::kChunkBlocks; ++g)
        sums[g] = g < layout.groupsPerChunk
                      ? groupSums[std::size_t(
                            ((c * quorvel::lm::PackedLayout::kChunkBlocks) >> layout.groupShift) + g)]
                      : 0.0f;
}

// chunkSums256 of every chunk, one after another.
inline void chunkSumsOf256(const float* groupSums, const quorvel::lm::PackedLayout& layout,
                           std::vector<float>& sums) {
    constexpr int perChunk = quorvel::lm::PackedLayout::kChunkBlocks;
    sums.resize(std::size_t(layout.chunkCount) * perChunk);
    for (int c = 0; c < layout.chunkCount; ++c)
        chunkSums256(groupSums, layout, c, sums.data() + std::size_t(c) * perChunk);
}

// A row's running sum after a chunk: the dot products (integers, as floats) of blocks 0–7 and 8–15
// times scale · step (the input's steps for the chunk's blocks), then the biases times
// the group sums (from chunkSums256).
template <class Dot>
QV_INT8_TARGET inline __m256 addChunk256(__m256 total, __m256 lowDots, __m256 highDots,
                                         const ChunkValues256& v, const float* steps, const float* sums,
                                         int groups) {
    __m256 sum = _mm256_mul_ps(lowDots, _mm256_mul_ps(v.lowScales, _mm256_loadu_ps(steps)));
    sum = _mm256_fmadd_ps(highDots, _mm256_mul_ps(v.highScales, _mm256_loadu_ps(steps + 8)), sum);
    sum = _mm256_fmadd_ps(v.lowBiases, _mm256_loadu_ps(sums), sum);
    if (groups > 8) sum = _mm256_fmadd_ps(v.highBiases, _mm256_loadu_ps(sums + 8), sum);
    return _mm256_add_ps(total, sum);
}

// Eight lanes of a chunk's codes: in a whole chunk all there, else the first `lanes` of them.
template <class Dot, bool Whole>
QV_INT8_TARGET inline __m256i chunkCodes256(const std::uint8_t* at, int lanes) {
    if constexpr (Whole)
        return load256<Dot>(at);
    else
        return loadLanes256<Dot>(at, lanes);
}

// A tile's integer dot products through one chunk of the packed layout, each block in its own lane
// of `lower` (blocks 0–7) or `upper` (8–15). Whole chunks (nearly all) take their row strides as
// constants and load without masks; a narrower last chunk loads only its own `lanes`.
template <class Dot, int Rows, int Bits, bool Whole>
QV_INT8_TARGET inline void packedSteps256(const std::uint8_t* loads, int lanes, const std::int8_t* xs,
                                          __m256i* lower, __m256i* upper,
                                          const quorvel::lm::kernels::detail::PackedSpan& span) {
    using quorvel::lm::PackedLayout;
    constexpr int tile = PackedLayout::kTileRows, perStep = Bits / 4;
    const int loadBytes = Whole ? PackedLayout::kLoadBytes : 4 * lanes;
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (int i = 0; i < Rows; ++i)
        lower[i] = upper[i] = _mm256_setzero_si256();
    for (int p = 0; p < PackedLayout::kSteps; ++p) {
        const std::int8_t* x = xs + p * 2 * PackedLayout::kLoadBytes;
        const std::uint8_t* step = loads + p * perStep * tile * loadBytes;
        if (Rows == tile)
            quorvel::lm::kernels::detail::prefetchAhead(step, (perStep * tile * loadBytes + 63) / 64, span);
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            const std::uint8_t* at = step + i * loadBytes;
            const __m256i a = chunkCodes256<Dot, Whole>(at, lanes),
                          b = chunkCodes256<Dot, Whole>(at + 32, lanes - 8);
            if constexpr (Bits == 4) {
                lower[i] = Dot::add2(lower[i], _mm256_and_si256(a, low), load256<Dot>(x),
                                     _mm256_and_si256(_mm256_srli_epi16(a, 4), low), load256<Dot>(x + 64));
                upper[i] = Dot::add2(upper[i], _mm256_and_si256(b, low), load256<Dot>(x + 32),
                                     _mm256_and_si256(_mm256_srli_epi16(b, 4), low), load256<Dot>(x + 96));
            } else {
                const std::uint8_t* odds = at + tile * loadBytes;
                lower[i] = Dot::addBytes(lower[i], a, load256<Dot>(x));
                upper[i] = Dot::addBytes(upper[i], b, load256<Dot>(x + 32));
                lower[i] =
                    Dot::addBytes(lower[i], chunkCodes256<Dot, Whole>(odds, lanes), load256<Dot>(x + 64));
                upper[i] = Dot::addBytes(upper[i], chunkCodes256<Dot, Whole>(odds + 32, lanes - 8),
                                         load256<Dot>(x + 96));
            }
        }
    }
}

// The packed layout on 256-bit vectors: each 64-byte load of a row is two halves, blocks 0–7 and
// 8–15 of the chunk, each summed per block in its own accumulator through the whole chunk (see
// packedPass512 for the scheme and packedSteps256).
template <class Dot, int Rows, bool Bf16, int Bits>
QV_INT8_TARGET inline void
packedPass256(const quorvel::lm::WeightMatrix& w, const quorvel::lm::kernels::PreparedInput& in, int r,
              float* y, const float* chunkSums, const quorvel::lm::kernels::detail::PackedSpan& span) {
    using quorvel::lm::PackedLayout;
    using quorvel::lm::kernels::kInt8Block;
    constexpr int tile = PackedLayout::kTileRows;
    const PackedLayout& layout = w.layout;
    const int first = r % tile;
    __m256 total[Rows];
    for (int i = 0; i < Rows; ++i)
        total[i] = _mm256_setzero_ps();
    for (int c = 0; c < layout.chunkCount; ++c) {
        const int lanes = layout.lanes(c);
        const std::uint8_t* chunk = w.packedChunk(r, c);
        const std::uint8_t* loads = chunk + layout.loadOffset(0, first, lanes);
        const std::int8_t* xs = in.codes() + c * PackedLayout::kChunkBlocks * kInt8Block;
        __m256i lower[Rows], upper[Rows];
        if (Rows == tile)
            quorvel::lm::kernels::detail::prefetchAhead(chunk, int(layout.headerBytes / 64), span);
        if (lanes == PackedLayout::kChunkBlocks)
            packedSteps256<Dot, Rows, Bits, true>(loads, lanes, xs, lower, upper, span);
        else
            packedSteps256<Dot, Rows, Bits, false>(loads, lanes, xs, lower, upper, span);
        const float* sums = chunkSums + c * PackedLayout::kChunkBlocks;
        const float* steps = in.blockScales.data() + c * PackedLayout::kChunkBlocks;
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i)
            total[i] = addChunk256<Dot>(total[i], _mm256_cvtepi32_ps(lower[i]), _mm256_cvtepi32_ps(upper[i]),
                                        chunkValues256<Dot, Bf16>(chunk, layout, first + i), steps, sums,
                                        layout.groupsPerChunk);
    }
    for (int i = 0; i < Rows; ++i)
        y[i] = horizontalSum256<Dot>(total[i]);
}

template <class Dot, bool Bf16, int Bits>
QV_INT8_TARGET void packedRows256Of(const quorvel::lm::WeightMatrix& w,
                                    const quorvel::lm::kernels::PreparedInput& in, float* y, int r0, int r1) {
    constexpr int tile = quorvel::lm::PackedLayout::kTileRows;
    if (r0 >= r1) return;
    const auto span = quorvel::lm::kernels::detail::startPackedSpan(w, r0, r1);
    const auto tiles = quorvel::lm::kernels::detail::wholeTiles(r0, r1);
    // The input's sums, spread per chunk once for every tile.
    thread_local std::vector<float> sums;
    chunkSumsOf256(in.groupSums.data(), w.layout, sums);
    int r = r0;
    for (; r < tiles.begin; ++r)
        packedPass256<Dot, 1, Bf16, Bits>(w, in, r, y + (r - r0), sums.data(), span);
    for (; r < tiles.end; r += tile)
        packedPass256<Dot, tile, Bf16, Bits>(w, in, r, y + (r - r0), sums.data(), span);
    for (; r < r1; ++r)
        packedPass256<Dot, 1, Bf16, Bits>(w, in, r, y + (r - r0), sums.data(), span);
}

template <class Dot>
QV_INT8_TARGET void packedRows256(const quorvel::lm::WeightMatrix& w,
                                  const quorvel::lm::kernels::PreparedInput& in, float* y, int r0, int r1) {
    const bool bf16 = w.layout.valueBytes == 2;
    if (w.bits == 8)
        return bf16 ? packedRows256Of<Dot, true, 8>(w, in, y, r0, r1)
                    : packedRows256Of<Dot, false, 8>(w, in, y, r0, r1);
    if (bf16)
        packedRows256Of<Dot, true, 4>(w, in, y, r0, r1);
    else
        packedRows256Of<Dot, false, 4>(w, in, y, r0, r1);
}
