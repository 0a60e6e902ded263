#pragma once
// Products of a packed matrix with several input rows on 256-bit vectors (see PackedRows.h and
// KernelsRowsAvx512.cpp for the scheme), included after Int8Rows256.h by each file that compiles
// them for one instruction set, with the same `Dot`. Two weight rows meet two input rows of one
// plane, or one row one of three planes, at a time; each row and input row finishes its chunks as
// packedPass256 finishes them, so that both give a row the same floats.
#include <algorithm>
#include <cstdint>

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

template <class Dot, int Rows, int Planes, bool Bf16, int Bits>
QV_INT8_TARGET void rowsAgainst256(const quorvel::lm::WeightMatrix& w,
                                   const quorvel::lm::kernels::PreparedRows& in, int r, float* y,
                                   std::size_t ldy) {
    constexpr int most = Planes == 1 ? 2 : 1; // input rows at a time
    int t = 0;
    for (; t + most <= in.count; t += most)
        rowsPass256<Dot, Rows, most, Planes, Bf16, Bits>(w, in, r, t, y, ldy);
    if (t < in.count) rowsPass256<Dot, Rows, 1, Planes, Bf16, Bits>(w, in, r, t, y, ldy);
}

template <class Dot, int Planes, bool Bf16, int Bits>
QV_INT8_TARGET void rows256Of(const quorvel::lm::WeightMatrix& w,
                              const quorvel::lm::kernels::PreparedRows& in, float* y, std::size_t ldy, int r0,
                              int r1) {
    // One plane: pairs of rows inside a tile, single rows at its edges. Three planes fill the
    // registers with one row's accumulators.
    int r = r0;
    if constexpr (Planes == 1) {
        for (; r < r1 && (r % 2 != 0 || r + 2 > r1); ++r)
            rowsAgainst256<Dot, 1, Planes, Bf16, Bits>(w, in, r, y + (r - r0), ldy);
        for (; r + 2 <= r1; r += 2)
            rowsAgainst256<Dot, 2, Planes, Bf16, Bits>(w, in, r, y + (r - r0), ldy);
    }
    for (; r < r1; ++r)
        rowsAgainst256<Dot, 1, Planes, Bf16, Bits>(w, in, r, y + (r - r0), ldy);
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
