#pragma once
// Products of a packed matrix with several input rows on 256-bit vectors (see PackedRows.h and
// KernelsRowsAvx512.cpp for the scheme), included after Int8Rows256.h by each file that compiles
// them for one instruction set, with the same `Dot`. One weight row meets several input rows of
// one plane (Dot::kRowsAtOnce), or one of three planes, at a time; each row and input row finishes
// its chunks as packedPass256 finishes them, so that both give a row the same floats.
//
// With sixteen vector registers a pass keeps two accumulators per input row (blocks 0–7 and 8–15),
// and one step's codes are unpacked once for all its input rows, whose loads go straight into the
// dot products. The input rows go in blocks small enough to stay in the first-level cache while a
// thread's weight rows pass them, and a row's chunks stay there while the block's rows pass them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "PackedRows.h"

template <class Dot, int Rows, int Tokens, int Planes, int Bits, bool Whole>
QV_INT8_TARGET inline void rowSteps256(const std::uint8_t* loads, int lanes, const std::int8_t* xs,
                                       std::size_t rowStride, std::size_t planeStride,
                                       __m256i (&lower)[Rows][Tokens][Planes],
                                       __m256i (&upper)[Rows][Tokens][Planes]) {
    using quorvel::lm::PackedLayout;
    constexpr int tile = PackedLayout::kTileRows;
    const int loadBytes = Whole ? PackedLayout::kLoadBytes : 4 * lanes;
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (int i = 0; i < Rows; ++i)
        for (int t = 0; t < Tokens; ++t)
            for (int k = 0; k < Planes; ++k)
                lower[i][t][k] = upper[i][t][k] = _mm256_setzero_si256();
    for (int p = 0; p < PackedLayout::kSteps; ++p) {
        const std::uint8_t* step = loads + p * (Bits / 4) * tile * loadBytes;
        const std::int8_t* x = xs + p * 2 * PackedLayout::kLoadBytes;
#pragma GCC unroll 2
        for (int i = 0; i < Rows; ++i) {
            const std::uint8_t* at = step + i * loadBytes;
            const __m256i a = chunkCodes256<Dot, Whole>(at, lanes),
                          b = chunkCodes256<Dot, Whole>(at + 32, lanes - 8);
            // The codes of the evens (blocks 0–7, 8–15), then of the odds.
            __m256i codes[4];
            if constexpr (Bits == 4) {
                codes[0] = _mm256_and_si256(a, low);
                codes[1] = _mm256_and_si256(b, low);
                codes[2] = _mm256_and_si256(_mm256_srli_epi16(a, 4), low);
                codes[3] = _mm256_and_si256(_mm256_srli_epi16(b, 4), low);
            } else {
                const std::uint8_t* odds = at + tile * loadBytes;
                codes[0] = a;
                codes[1] = b;
                codes[2] = chunkCodes256<Dot, Whole>(odds, lanes);
                codes[3] = chunkCodes256<Dot, Whole>(odds + 32, lanes - 8);
            }
#pragma GCC unroll 2
            for (int t = 0; t < Tokens; ++t)
#pragma GCC unroll 2
                for (int k = 0; k < Planes; ++k) {
                    const std::int8_t* in = x + std::size_t(t) * rowStride + std::size_t(k) * planeStride;
                    __m256i& l = lower[i][t][k];
                    __m256i& u = upper[i][t][k];
                    if constexpr (Bits == 4) {
                        l = Dot::add(l, codes[0], load256<Dot>(in));
                        u = Dot::add(u, codes[1], load256<Dot>(in + 32));
                        l = Dot::add(l, codes[2], load256<Dot>(in + 64));
                        u = Dot::add(u, codes[3], load256<Dot>(in + 96));
                    } else {
                        l = Dot::addBytes(l, codes[0], load256<Dot>(in));
                        u = Dot::addBytes(u, codes[1], load256<Dot>(in + 32));
                        l = Dot::addBytes(l, codes[2], load256<Dot>(in + 64));
                        u = Dot::addBytes(u, codes[3], load256<Dot>(in + 96));
                    }
                }
        }
    }
}

// A block's dot product from each plane's, as joinPlanes512 joins them.
template <class Dot, int Planes> QV_INT8_TARGET inline __m256 joinPlanes256(const __m256i (&acc)[Planes]) {
    if constexpr (Planes == 1) {
        return _mm256_cvtepi32_ps(acc[0]);
    } else {
        const __m256i rest = _mm256_add_epi32(_mm256_mullo_epi32(acc[1], _mm256_set1_epi32(254)), acc[2]);
        return _mm256_fmadd_ps(_mm256_cvtepi32_ps(acc[0]), _mm256_set1_ps(254.0f * 254.0f),
                               _mm256_cvtepi32_ps(rest));
    }
}

// Weight rows r … r + Rows − 1 (of one tile) against input rows t0 … t0 + Tokens − 1, into y (at row
// r, input row 0).
template <class Dot, int Rows, int Tokens, int Planes, bool Bf16, int Bits>
QV_INT8_TARGET inline void rowsPass256(const quorvel::lm::WeightMatrix& w,
                                       const quorvel::lm::kernels::PreparedRows& in, int r, int t0, float* y,
                                       std::size_t ldy) {
    using quorvel::lm::PackedLayout;
    const PackedLayout& layout = w.layout;
    const int first = r % PackedLayout::kTileRows;
    const std::size_t rowStride = std::size_t(Planes) * in.codeStride;
    __m256 total[Rows][Tokens];
    for (int i = 0; i < Rows; ++i)
        for (int t = 0; t < Tokens; ++t)
            total[i][t] = _mm256_setzero_ps();
    for (int c = 0; c < layout.chunkCount; ++c) {
        const int lanes = layout.lanes(c);
        const std::uint8_t* chunk = w.packedChunk(r, c);
        const std::uint8_t* loads = chunk + layout.loadOffset(0, first, lanes);
        const std::int8_t* xs = in.codes(t0) + c * PackedLayout::kChunkElements;
        __m256i lower[Rows][Tokens][Planes], upper[Rows][Tokens][Planes];
        if (lanes == PackedLayout::kChunkBlocks)
            rowSteps256<Dot, Rows, Tokens, Planes, Bits, true>(loads, lanes, xs, rowStride, in.codeStride,
                                                               lower, upper);
        else
            rowSteps256<Dot, Rows, Tokens, Planes, Bits, false>(loads, lanes, xs, rowStride, in.codeStride,
                                                                lower, upper);
        ChunkValues256 values[Rows];
        for (int i = 0; i < Rows; ++i)
            values[i] = chunkValues256<Dot, Bf16>(chunk, layout, first + i);
        for (int t = 0; t < Tokens; ++t) {
            alignas(32) float sums[PackedLayout::kChunkBlocks];
            chunkSums256(in.sumsOf(t0 + t), layout, c, sums);
            const float* steps = in.stepsOf(t0 + t) + c * PackedLayout::kChunkBlocks;
            for (int i = 0; i < Rows; ++i)
                total[i][t] = addChunk256<Dot>(total[i][t], joinPlanes256<Dot>(lower[i][t]),
                                               joinPlanes256<Dot>(upper[i][t]), values[i], steps, sums,
                                               layout.groupsPerChunk);
        }
    }
    for (int t = 0; t < Tokens; ++t)
        for (int i = 0; i < Rows; ++i)
            y[std::size_t(t0 + t) * ldy + std::size_t(i)] = horizontalSum256<Dot>(total[i][t]);
}

// Input bytes a block of one-plane rows may take, to stay in the first-level cache.
constexpr std::size_t kRowBlockBytes256 = 24 << 10;

// One weight row's dot products with Tokens one-plane input rows through one chunk (see rowSteps256),
// each step's codes unpacked once: the evens' codes of blocks 0–7 and 8–15, then the odds'.
template <class Dot, int Tokens, int Bits, bool Whole>
QV_INT8_TARGET inline void tokenSteps256(const std::uint8_t* loads, int lanes, const std::int8_t* xs,
                                         std::size_t rowStride, __m256i (&lower)[Tokens],
                                         __m256i (&upper)[Tokens], const std::uint8_t* fetchFrom,
                                         const quorvel::lm::kernels::detail::PackedSpan* span) {
    using quorvel::lm::PackedLayout;
    constexpr int tile = PackedLayout::kTileRows, perStep = Bits / 4;
    const int loadBytes = Whole ? PackedLayout::kLoadBytes : 4 * lanes;
    const __m256i low = _mm256_set1_epi8(0x0F);
    for (int t = 0; t < Tokens; ++t)
        lower[t] = upper[t] = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int p = 0; p < PackedLayout::kSteps; ++p) {
        const std::uint8_t* at = loads + p * perStep * tile * loadBytes;
        if (span)
            quorvel::lm::kernels::detail::prefetchAhead(fetchFrom + p * perStep * tile * loadBytes,
                                                        (perStep * tile * loadBytes + 63) / 64, *span);
        const std::int8_t* x = xs + p * 2 * PackedLayout::kLoadBytes;
        if constexpr (Bits == 4) {
            const __m256i a = chunkCodes256<Dot, Whole>(at, lanes);
            const __m256i evens = _mm256_and_si256(a, low),
                          odds = _mm256_and_si256(_mm256_srli_epi16(a, 4), low);
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* in = x + std::size_t(t) * rowStride;
                lower[t] = Dot::add2(lower[t], evens, load256<Dot>(in), odds, load256<Dot>(in + 64));
            }
            const __m256i b = chunkCodes256<Dot, Whole>(at + 32, lanes - 8);
            const __m256i evens2 = _mm256_and_si256(b, low),
                          odds2 = _mm256_and_si256(_mm256_srli_epi16(b, 4), low);
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* in = x + std::size_t(t) * rowStride;
                upper[t] = Dot::add2(upper[t], evens2, load256<Dot>(in + 32), odds2, load256<Dot>(in + 96));
            }
        } else {
            const std::uint8_t* odds = at + tile * loadBytes;
            const __m256i codes[4] = {
                chunkCodes256<Dot, Whole>(at, lanes), chunkCodes256<Dot, Whole>(at + 32, lanes - 8),
                chunkCodes256<Dot, Whole>(odds, lanes), chunkCodes256<Dot, Whole>(odds + 32, lanes - 8)};
#pragma GCC unroll 8
            for (int t = 0; t < Tokens; ++t) {
                const std::int8_t* in = x + std::size_t(t) * rowStride;
                lower[t] = Dot::addBytes(lower[t], codes[0], load256<Dot>(in));
                upper[t] = Dot::addBytes(upper[t], codes[1], load256<Dot>(in + 32));
                lower[t] = Dot::addBytes(lower[t], codes[2], load256<Dot>(in + 64));
                upper[t] = Dot::addBytes(upper[t], codes[3], load256<Dot>(in + 96));
            }
        }
    }
}

// Weight row r against one-plane input rows t0 … t0 + Tokens − 1, with the row's chunk values
// (`values`, 32 floats per chunk) and the input rows' chunk sums (`sums`, sixteen per row and chunk) made
// once for all passes; the pass asks for the weights ahead in `span` unless that is null.
template <class Dot, int Tokens, int Bits>
QV_INT8_TARGET void tokensPass256(const quorvel::lm::WeightMatrix& w,
                                  const quorvel::lm::kernels::PreparedRows& in, int r, int t0, float* y,
                                  std::size_t ldy, const float* values, const float* sums,
                                  const quorvel::lm::kernels::detail::PackedSpan* span) {
    using quorvel::lm::PackedLayout;
    const PackedLayout& layout = w.layout;
    const int first = r % PackedLayout::kTileRows;
    const std::size_t chunkSums = std::size_t(layout.chunkCount) * PackedLayout::kChunkBlocks;
    __m256 total[Tokens];
    for (int t = 0; t < Tokens; ++t)
        total[t] = _mm256_setzero_ps();
    for (int c = 0; c < layout.chunkCount; ++c) {
        const int lanes = layout.lanes(c);
        const std::uint8_t* chunk = w.packedChunk(r, c);
        const std::uint8_t* loads = chunk + layout.loadOffset(0, first, lanes);
        const std::uint8_t* tileLoads = chunk + layout.loadOffset(0, 0, lanes);
        const std::int8_t* xs = in.codes(t0) + c * PackedLayout::kChunkElements;
        if (span) quorvel::lm::kernels::detail::prefetchAhead(chunk, int(layout.headerBytes / 64), *span);
        __m256i lower[Tokens], upper[Tokens];
        if (lanes == PackedLayout::kChunkBlocks)
            tokenSteps256<Dot, Tokens, Bits, true>(loads, lanes, xs, in.codeStride, lower, upper, tileLoads,
                                                   span);
        else
            tokenSteps256<Dot, Tokens, Bits, false>(loads, lanes, xs, in.codeStride, lower, upper, tileLoads,
                                                    span);
        const float* at = values + std::size_t(c) * 32;
        const ChunkValues256 chunkValues{_mm256_loadu_ps(at), _mm256_loadu_ps(at + 8),
                                         _mm256_loadu_ps(at + 16), _mm256_loadu_ps(at + 24)};
        for (int t = 0; t < Tokens; ++t)
            total[t] = addChunk256<Dot>(total[t], _mm256_cvtepi32_ps(lower[t]), _mm256_cvtepi32_ps(upper[t]),
                                        chunkValues, in.stepsOf(t0 + t) + c * PackedLayout::kChunkBlocks,
                                        sums + std::size_t(t0 + t) * chunkSums +
                                            std::size_t(c) * PackedLayout::kChunkBlocks,
                                        layout.groupsPerChunk);
    }
    for (int t = 0; t < Tokens; ++t)
        y[std::size_t(t0 + t) * ldy] = horizontalSum256<Dot>(total[t]);
}

// Input rows [t0, t1) against weight row r in passes of as even a number of rows as their count
// allows, at most Dot::kRowsAtOnce (a pass's unpacking serves all its rows).
template <class Dot, int Bits, int Tokens = Dot::kRowsAtOnce>
QV_INT8_TARGET void tokensAgainst256(const quorvel::lm::WeightMatrix& w,
                                     const quorvel::lm::kernels::PreparedRows& in, int r, int t0, int t1,
                                     float* y, std::size_t ldy, const float* values, const float* sums,
                                     const quorvel::lm::kernels::detail::PackedSpan* span) {
    if constexpr (Tokens > 1) {
        const int left = t1 - t0, passes = (left + Dot::kRowsAtOnce - 1) / Dot::kRowsAtOnce;
        if ((left + passes - 1) / passes < Tokens)
            return tokensAgainst256<Dot, Bits, Tokens - 1>(w, in, r, t0, t1, y, ldy, values, sums, span);
    }
    for (int t = t0; t < t1; t += Tokens, span = nullptr) {
        if (t + Tokens > t1)
            return tokensAgainst256<Dot, Bits, Tokens>(w, in, r, t, t1, y, ldy, values, sums, span);
        tokensPass256<Dot, Tokens, Bits>(w, in, r, t, y, ldy, values, sums, span);
    }
}

// One plane: runs of weight rows that stay in the second-level cache (weightRunRows), each passed by
// every block of input rows in turn, a block by every row of the run.
template <class Dot, bool Bf16, int Bits>
QV_INT8_TARGET void tokenRows256(const quorvel::lm::WeightMatrix& w,
                                 const quorvel::lm::kernels::PreparedRows& in, float* y, std::size_t ldy,
                                 int r0, int r1) {
    using quorvel::lm::PackedLayout;
    const PackedLayout& layout = w.layout;
    const int chunks = layout.chunkCount;
    // Every input row's sums per chunk, as chunkSums256 spreads them.
    const std::size_t perRow = std::size_t(chunks) * PackedLayout::kChunkBlocks;
    thread_local std::vector<float> sums, rowSums;
    sums.resize(std::size_t(in.count) * perRow);
    for (int t = 0; t < in.count; ++t) {
        chunkSumsOf256(in.sumsOf(t), layout, rowSums);
        std::copy(rowSums.begin(), rowSums.end(), sums.begin() + std::ptrdiff_t(std::size_t(t) * perRow));
    }
    // The weight row's chunk values, 32 floats a chunk (as ChunkValues256 holds them).
    thread_local std::vector<float> values;
    values.resize(std::size_t(chunks) * 32);
    const auto span = quorvel::lm::kernels::detail::startPackedSpan(w, r0, r1);
    const int block = std::max(Dot::kRowsAtOnce, int(kRowBlockBytes256 / in.codeStride));
    for (int s0 = r0, s1; s0 < r1; s0 = s1) {
        s1 = quorvel::lm::kernels::detail::weightRunEnd(w, s0, r1);
        for (int t0 = 0; t0 < in.count; t0 += block) {
            const int t1 = std::min(in.count, t0 + block);
            for (int r = s0; r < s1; ++r) {
                for (int c = 0; c < chunks; ++c) {
                    const ChunkValues256 v =
                        chunkValues256<Dot, Bf16>(w.packedChunk(r, c), layout, r % PackedLayout::kTileRows);
                    float* at = values.data() + std::size_t(c) * 32;
                    _mm256_storeu_ps(at, v.lowScales);
                    _mm256_storeu_ps(at + 8, v.highScales);
                    _mm256_storeu_ps(at + 16, v.lowBiases);
                    _mm256_storeu_ps(at + 24, v.highBiases);
                }
                // The first block's pass over a tile's first row asks for the tile's weights ahead.
                const bool fetch = t0 == 0 && r % PackedLayout::kTileRows == 0;
                tokensAgainst256<Dot, Bits>(w, in, r, t0, t1, y + (r - r0), ldy, values.data(), sums.data(),
                                            fetch ? &span : nullptr);
            }
        }
    }
}

// Three planes: one weight row against one input row at a time.
template <class Dot, bool Bf16, int Bits>
QV_INT8_TARGET void rowsAgainst256(const quorvel::lm::WeightMatrix& w,
                                   const quorvel::lm::kernels::PreparedRows& in, int r, float* y,
                                   std::size_t ldy) {
    for (int t = 0; t < in.count; ++t)
        rowsPass256<Dot, 1, 1, quorvel::lm::kernels::detail::kPlanes, Bf16, Bits>(w, in, r, t, y, ldy);
}

template <class Dot, int Planes, bool Bf16, int Bits>
QV_INT8_TARGET void rows256Of(const quorvel::lm::WeightMatrix& w,
                              const quorvel::lm::kernels::PreparedRows& in, float* y, std::size_t ldy, int r0,
                              int r1) {
    // Three planes fill the registers with one row's accumulators.
    if constexpr (Planes == 1) return tokenRows256<Dot, Bf16, Bits>(w, in, y, ldy, r0, r1);
    for (int r = r0; r < r1; ++r)
        rowsAgainst256<Dot, Bf16, Bits>(w, in, r, y + (r - r0), ldy);
}

template <class Dot>
QV_INT8_TARGET void rows256(const quorvel::lm::WeightMatrix& w, const quorvel::lm::kernels::PreparedRows& in,
                            float* y, std::size_t ldy, int r0, int r1) {
    const bool bf16 = w.layout.valueBytes == 2;
    const auto run = [&]<int Planes>() {
        if (w.bits == 8)
            return bf16 ? rows256Of<Dot, Planes, true, 8>(w, in, y, ldy, r0, r1)
                        : rows256Of<Dot, Planes, false, 8>(w, in, y, ldy, r0, r1);
        if (bf16)
            rows256Of<Dot, Planes, true, 4>(w, in, y, ldy, r0, r1);
        else
            rows256Of<Dot, Planes, false, 4>(w, in, y, ldy, r0, r1);
    };
    if (in.planes == quorvel::lm::kernels::detail::kPlanes)
        run.template operator()<quorvel::lm::kernels::detail::kPlanes>();
    else
        run.template operator()<1>();
}
