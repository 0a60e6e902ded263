#pragma once
// What the AVX-512 kernels on packed matrices share, single-token (KernelsAvx512.cpp) and several-row
// (KernelsRowsAvx512.cpp) alike: reading a row's share of a chunk's code loads, its scales and biases,
// and finishing a chunk's integer dot products into a row's float sum, in one and the same order
// of operations, so that both give a row the same floats. x86-64 only.
#include <cstdint>

// GCC 12's AVX-512 headers start some conversions from an undefined vector and then warn about it
// (-Wmaybe-uninitialized, -Wuninitialized) wherever they are inlined; the files that include this
// one are AVX-512 kernels throughout.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include "Kernels.h"

#define QV_PACKED512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))

namespace quorvel::lm::kernels::detail {

// Up to sixteen of a packed chunk's scales or biases as floats, zero past `mask`.
template <bool Bf16> QV_PACKED512 inline __m512 loadPackedValues(const std::uint8_t* at, __mmask16 mask) {
    if constexpr (Bf16) {
        const __m256i raw = _mm256_maskz_loadu_epi16(mask, at);
        return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(raw), 16));
    } else {
        return _mm512_maskz_loadu_ps(mask, at);
    }
}

// A row's share of one load of a chunk's codes: in a whole chunk all sixteen lanes (64-byte aligned),
// else those of `mask`.
template <bool Whole> QV_PACKED512 inline __m512i chunkCodes512(const std::uint8_t* at, __mmask16 mask) {
    if constexpr (Whole)
        return _mm512_load_si512(at);
    else
        return _mm512_maskz_loadu_epi32(mask, at);
}

// How a packed matrix's chunks map blocks to groups.
struct ChunkGroups512 {
    __mmask16 mask;       // the groups of a whole chunk
    __m512i blockToGroup; // lane l: block l's group within the chunk
    bool spread;          // fewer groups than blocks
};
QV_PACKED512 inline ChunkGroups512 chunkGroups512(const PackedLayout& layout) {
    return {__mmask16((1u << layout.groupsPerChunk) - 1),
            _mm512_srli_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                              unsigned(layout.groupShift)),
            layout.groupsPerChunk < PackedLayout::kChunkBlocks};
}

// One row's scales, block by block, and biases, group by group, in one chunk.
struct ChunkValues512 {
    __m512 scales, biases;
};
template <bool Bf16>
QV_PACKED512 inline ChunkValues512 chunkValues512(const std::uint8_t* chunk, const PackedLayout& layout,
                                                  int row, const ChunkGroups512& groups) {
    __m512 scales = loadPackedValues<Bf16>(chunk + layout.scaleOffset(row), groups.mask);
    if (groups.spread) scales = _mm512_permutexvar_ps(groups.blockToGroup, scales);
    return {scales, loadPackedValues<Bf16>(chunk + layout.biasOffset(row), groups.mask)};
}

// An input's steps for chunk c's blocks (padded to whole chunks) and its sums for the chunk's groups.
QV_PACKED512 inline __m512 chunkSteps512(const float* steps, int c) {
    return _mm512_loadu_ps(steps + c * PackedLayout::kChunkBlocks);
}
QV_PACKED512 inline __m512 chunkSums512(const float* sums, const PackedLayout& layout, int c,
                                        const ChunkGroups512& groups) {
    return _mm512_maskz_loadu_ps(groups.mask, sums + ((c * PackedLayout::kChunkBlocks) >> layout.groupShift));
}

// A row's running sum after chunk c: its blocks' dot products (integers, as floats) times scale ·
// step, then the biases times the group sums.
QV_PACKED512 inline __m512 addChunk512(__m512 total, __m512 dots, const ChunkValues512& values, __m512 steps,
                                       __m512 sums) {
    total = _mm512_fmadd_ps(dots, _mm512_mul_ps(values.scales, steps), total);
    return _mm512_fmadd_ps(values.biases, sums, total);
}

} // namespace quorvel::lm::kernels::detail
