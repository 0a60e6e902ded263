// Products of a packed matrix with several input rows on AVX-512 VNNI. A tile's four weight rows
// meet up to four input rows of one plane, or one of three planes, at a time: each step's codes are
// loaded and unpacked once for all of them, and each input load serves all four weight rows, so that
// twelve or sixteen accumulators keep `vpdpbusd` busy. A thread's tiles go in runs small enough to stay in
// the second-level cache while every block of input rows passes them (each run comes from memory once),
// the blocks small enough to stay in the first-level cache while the run's tiles pass them, and a tile's
// chunks stay there while the block's rows pass them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "PackedRows.h"

#if defined(__x86_64__)
#include "Packed512.h"

namespace quorvel::lm::kernels::detail {

namespace {

// Input bytes a block of rows may take (its codes, all planes), to stay in the first-level cache.
constexpr std::size_t kBlockBytes = 24 << 10;

// A block's dot product from each plane's: the one plane's as it is, or 254² · high (exact in
// floats) + (254 · middle + low) (exact in 32-bit integers).
template <int Planes> QV_PACKED512 inline __m512 joinPlanes512(const __m512i* acc) {
    if constexpr (Planes == 1) {
        return _mm512_cvtepi32_ps(acc[0]);
    } else {
        static_assert(Planes == kPlanes);
        const __m512i rest = _mm512_add_epi32(_mm512_mullo_epi32(acc[1], _mm512_set1_epi32(254)), acc[2]);
        return _mm512_fmadd_ps(_mm512_cvtepi32_ps(acc[0]), _mm512_set1_ps(254.0f * 254.0f),
                               _mm512_cvtepi32_ps(rest));
    }
}

// The code loads of one chunk: a whole chunk's sixteen lanes, fewer of them, or, where the chunk has
// eight blocks or fewer (the last one of 1536 columns), its lanes in 256-bit vectors, which `vpdpbusd`
// runs twice as many of in a cycle. A chunk of exactly eight blocks goes two weight rows at a time
// where the rows come in pairs (Paired): in each step rows i and i + 1 keep their codes side by side
// (32 bytes each), so that one 512-bit load holds both, and each input's 256 bits, repeated in both
// halves, meet both rows in one `vpdpbusd`, which does as much as two 256-bit ones in less time, and
// with half the unpacking.
enum class ChunkWidth { Whole, Partial, Narrow, Paired };

template <ChunkWidth Width> struct ChunkVectors;
template <> struct ChunkVectors<ChunkWidth::Narrow> {
    static constexpr int rowsPerLoad = 1;
    using V = __m256i;
    static QV_PACKED512 V zero() { return _mm256_setzero_si256(); }
    static QV_PACKED512 V nibbles() { return _mm256_set1_epi8(0x0F); }
    static QV_PACKED512 V input(const std::int8_t* at) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    }
    static QV_PACKED512 V codes(const std::uint8_t* at, __mmask16 mask) {
        return _mm256_maskz_loadu_epi32(__mmask8(mask), at);
    }
    static QV_PACKED512 V low(V v, V mask) { return _mm256_and_si256(v, mask); }
    static QV_PACKED512 V high(V v, V mask) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), mask); }
    static QV_PACKED512 V dot(V acc, V codes, V x) { return _mm256_dpbusd_epi32(acc, codes, x); }
    // Row k's lanes of a load (k < rowsPerLoad) in a 512-bit vector, zero past them.
    static QV_PACKED512 __m512i rowLanes(V v, int) { return _mm512_zextsi256_si512(v); }
};
template <ChunkWidth Width> struct ChunkVectors {
    static constexpr int rowsPerLoad = Width == ChunkWidth::Paired ? 2 : 1;
    using V = __m512i;
    static QV_PACKED512 V zero() { return _mm512_setzero_si512(); }
    static QV_PACKED512 V nibbles() { return _mm512_set1_epi8(0x0F); }
    static QV_PACKED512 V input(const std::int8_t* at) {
        if constexpr (Width == ChunkWidth::Paired)
            return _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(at)));
        else
            return _mm512_load_si512(at);
    }
    static QV_PACKED512 V codes(const std::uint8_t* at, __mmask16 mask) {
        if constexpr (Width == ChunkWidth::Paired)
            return _mm512_loadu_si512(at);
        else
            return chunkCodes512<Width == ChunkWidth::Whole>(at, mask);
    }
    static QV_PACKED512 V low(V v, V mask) { return _mm512_and_si512(v, mask); }
    static QV_PACKED512 V high(V v, V mask) { return _mm512_and_si512(_mm512_srli_epi16(v, 4), mask); }
    static QV_PACKED512 V dot(V acc, V codes, V x) { return _mm512_dpbusd_epi32(acc, codes, x); }
    static QV_PACKED512 __m512i rowLanes(V v, int k) {
        if constexpr (Width == ChunkWidth::Paired)
            return _mm512_zextsi256_si512(k == 0 ? _mm512_castsi512_si256(v)
                                                 : _mm512_extracti64x4_epi64(v, 1));
        else
            return v;
    }
};

// The dot products of Rows weight rows with Tokens input rows through one chunk, each block of the
// chunk in its own lane (dots[i · Tokens + t]; a narrow chunk's lanes past its eighth are zero, as
// a partial chunk's masked ones are). Each plane of the input sums in its own integer accumulators
// (for each load of rowsPerLoad weight rows), which the loops, all unrolled, keep in registers.
template <int Rows, int Tokens, int Planes, int Bits, ChunkWidth Width>
QV_PACKED512 __attribute__((always_inline)) inline void
chunkDots512(const std::uint8_t* loads, int lanes, const std::int8_t* xs, std::size_t rowStride,
             std::size_t planeStride, __m512 (&dots)[Rows * Tokens], const PackedSpan* span) {
    using Vec = ChunkVectors<Width>;
    using V = typename Vec::V;
    constexpr int tile = PackedLayout::kTileRows, perStep = Bits / 4, inputs = Tokens * Planes;
    constexpr int perLoad = Vec::rowsPerLoad, loadsPerStep = Rows / perLoad;
    static_assert(Rows % perLoad == 0);
    const int loadBytes = Width == ChunkWidth::Whole ? PackedLayout::kLoadBytes : 4 * lanes;
    const __mmask16 laneMask = __mmask16((1u << lanes) - 1);
    const V low = Vec::nibbles();
    V acc[loadsPerStep * inputs];
#pragma GCC unroll 16
    for (int a = 0; a < loadsPerStep * inputs; ++a)
        acc[a] = Vec::zero();
    // All eight steps in a row where three planes leave the registers room, two at a time where
    // sixteen accumulators and four inputs' loads take them up.
    constexpr int unrolled = Planes == 1 ? 2 : PackedLayout::kSteps;
#pragma GCC unroll 1
    for (int p0 = 0; p0 < PackedLayout::kSteps; p0 += unrolled) {
#pragma GCC unroll 8
        for (int p = p0; p < p0 + unrolled; ++p) {
            const std::uint8_t* step = loads + p * perStep * tile * loadBytes;
            if (span) prefetchAhead(step, (perStep * tile * loadBytes + 63) / 64, *span);
            const std::int8_t* x = xs + p * 2 * PackedLayout::kLoadBytes;
            V even[inputs], odd[inputs];
#pragma GCC unroll 16
            for (int n = 0; n < inputs; ++n) {
                const std::int8_t* at =
                    x + std::size_t(n / Planes) * rowStride + std::size_t(n % Planes) * planeStride;
                even[n] = Vec::input(at);
                odd[n] = Vec::input(at + PackedLayout::kLoadBytes);
            }
#pragma GCC unroll 4
            for (int j = 0; j < loadsPerStep; ++j) {
                const int i = j * perLoad; // the load's first weight row
                V evenCodes, oddCodes;
                if constexpr (Bits == 4) {
                    V v = Vec::codes(step + i * loadBytes, laneMask);
                    // One load for both nibbles where four inputs' loads share the step: the
                    // compiler would otherwise read the codes twice, and loads, not the dot
                    // products, would bound the pass.
                    if constexpr (Planes == 1) __asm__("" : "+v"(v));
                    evenCodes = Vec::low(v, low);
                    oddCodes = Vec::high(v, low);
                } else {
                    evenCodes = Vec::codes(step + i * loadBytes, laneMask);
                    oddCodes = Vec::codes(step + (tile + i) * loadBytes, laneMask);
                }
#pragma GCC unroll 16
                for (int n = 0; n < inputs; ++n) {
                    acc[j * inputs + n] = Vec::dot(acc[j * inputs + n], evenCodes, even[n]);
                    acc[j * inputs + n] = Vec::dot(acc[j * inputs + n], oddCodes, odd[n]);
                }
            }
        }
    }
#pragma GCC unroll 16
    for (int d = 0; d < Rows * Tokens; ++d) {
        const int i = d / Tokens, t = d % Tokens;
        __m512i planes[Planes];
        for (int k = 0; k < Planes; ++k)
            planes[k] = Vec::rowLanes(acc[(i / perLoad) * inputs + t * Planes + k], i % perLoad);
        dots[d] = joinPlanes512<Planes>(planes);
    }
}

// A chunk's dot products on the path its width takes.
template <int Rows, int Tokens, int Planes, int Bits>
QV_PACKED512 __attribute__((always_inline)) inline void
chunkDotsOfWidth512(const std::uint8_t* loads, int lanes, const std::int8_t* xs, std::size_t rowStride,
                    std::size_t planeStride, __m512 (&dots)[Rows * Tokens], const PackedSpan* span) {
    constexpr int half = PackedLayout::kChunkBlocks / 2;
    if constexpr (Rows % 2 == 0) {
        if (lanes == half)
            return chunkDots512<Rows, Tokens, Planes, Bits, ChunkWidth::Paired>(loads, lanes, xs, rowStride,
                                                                                planeStride, dots, span);
    }
    if (lanes == PackedLayout::kChunkBlocks)
        return chunkDots512<Rows, Tokens, Planes, Bits, ChunkWidth::Whole>(loads, lanes, xs, rowStride,
                                                                           planeStride, dots, span);
    if (lanes <= half)
        return chunkDots512<Rows, Tokens, Planes, Bits, ChunkWidth::Narrow>(loads, lanes, xs, rowStride,
                                                                            planeStride, dots, span);
    chunkDots512<Rows, Tokens, Planes, Bits, ChunkWidth::Partial>(loads, lanes, xs, rowStride, planeStride,
                                                                  dots, span);
}

// Weight rows r … r + Rows − 1 (of one tile) against input rows t0 … t0 + Tokens − 1, into y (at
// row r, input row 0), with the rows' scales and biases of every chunk (as rowsAgainst512 keeps
// them in `values`; with `widen`, this pass widens them from the chunks there, the chunks it reads
// anyway); the pass asks for the weights ahead in `fetch` unless that is null. Each weight row and
// input row finishes its chunks in the order, and with the operations, of packedPass512.
template <int Rows, int Tokens, int Planes, bool Bf16, int Bits>
QV_PACKED512 inline void rowsPass512(const WeightMatrix& w, const PreparedRows& in, int r, int t0, float* y,
                                     std::size_t ldy, float* values, const PackedSpan* fetch, bool widen) {
    const PackedLayout& layout = w.layout;
    const int first = r % PackedLayout::kTileRows;
    const ChunkGroups512 groups = chunkGroups512(layout);
    const std::size_t rowStride = std::size_t(Planes) * in.codeStride;
    __m512 total[Rows * Tokens];
#pragma GCC unroll 16
    for (int d = 0; d < Rows * Tokens; ++d)
        total[d] = _mm512_setzero_ps();
    for (int c = 0; c < layout.chunkCount; ++c) {
        const int lanes = layout.lanes(c);
        const std::uint8_t* chunk = w.packedChunk(r, c);
        const std::uint8_t* loads = chunk + layout.loadOffset(0, first, lanes);
        const std::int8_t* xs = in.codes(t0) + c * PackedLayout::kChunkElements;
        if (fetch) prefetchAhead(chunk, int(layout.headerBytes / 64), *fetch);
        __m512 dots[Rows * Tokens];
        chunkDotsOfWidth512<Rows, Tokens, Planes, Bits>(loads, lanes, xs, rowStride, in.codeStride, dots,
                                                        fetch);
        ChunkValues512 chunkValues[Rows];
#pragma GCC unroll 4
        for (int i = 0; i < Rows; ++i) {
            float* at = values + std::size_t(c * Rows + i) * 32;
            if (widen) {
                chunkValues[i] = chunkValues512<Bf16>(chunk, layout, first + i, groups);
                _mm512_storeu_ps(at, chunkValues[i].scales);
                _mm512_storeu_ps(at + 16, chunkValues[i].biases);
            } else {
                chunkValues[i] = {_mm512_loadu_ps(at), _mm512_loadu_ps(at + 16)};
            }
        }
#pragma GCC unroll 4
        for (int t = 0; t < Tokens; ++t) {
            const __m512 steps = chunkSteps512(in.stepsOf(t0 + t), c);
            const __m512 sums = chunkSums512(in.sumsOf(t0 + t), layout, c, groups);
#pragma GCC unroll 4
            for (int i = 0; i < Rows; ++i)
                total[i * Tokens + t] =
                    addChunk512(total[i * Tokens + t], dots[i * Tokens + t], chunkValues[i], steps, sums);
        }
    }
    for (int t = 0; t < Tokens; ++t)
        for (int i = 0; i < Rows; ++i)
            y[std::size_t(t0 + t) * ldy + std::size_t(i)] = _mm512_reduce_add_ps(total[i * Tokens + t]);
}

// Rows weight rows from r against input rows [t0, t1), as many at a time as the registers hold:
// up to four of one plane (sixteen accumulators), or one of three planes (twelve). One plane's rows
// go in passes as even as their count allows (nine as three of three, not four, four and one): a
// pass of one row unpacks the codes for fewer products, and costs nearly half of a pass of four.
// The rows' scales and biases are widened into `values` (per chunk and row, its sixteen scales,
// then its sixteen biases) by the first pass of the first block of input rows, and read from there
// by the others; the first pass over a whole tile asks for its weights ahead (the others find them
// in the cache).
template <int Rows, int Planes, bool Bf16, int Bits>
QV_PACKED512 void rowsAgainst512(const WeightMatrix& w, const PreparedRows& in, int r, int t0, int t1,
                                 float* y, std::size_t ldy, const PackedSpan& span, float* values,
                                 bool firstBlock) {
    const PackedSpan* fetch = Rows == PackedLayout::kTileRows ? &span : nullptr;
    bool widen = firstBlock;
    for (int t = t0; t < t1; fetch = nullptr, widen = false) {
        const int left = t1 - t, passes = Planes == 1 ? (left + 3) / 4 : left;
        const int n = (left + passes - 1) / passes;
        if constexpr (Planes == 1) {
            switch (n) {
            case 4:
                rowsPass512<Rows, 4, Planes, Bf16, Bits>(w, in, r, t, y, ldy, values, fetch, widen);
                break;
            case 3:
                rowsPass512<Rows, 3, Planes, Bf16, Bits>(w, in, r, t, y, ldy, values, fetch, widen);
                break;
            case 2:
                rowsPass512<Rows, 2, Planes, Bf16, Bits>(w, in, r, t, y, ldy, values, fetch, widen);
                break;
            default:
                rowsPass512<Rows, 1, Planes, Bf16, Bits>(w, in, r, t, y, ldy, values, fetch, widen);
                break;
            }
        } else {
            rowsPass512<Rows, 1, Planes, Bf16, Bits>(w, in, r, t, y, ldy, values, fetch, widen);
        }
        t += n;
    }
}

template <int Planes, bool Bf16, int Bits>
QV_PACKED512 void rows512(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0,
                          int r1, int aheadTo) {
    constexpr int tile = PackedLayout::kTileRows;
    const PackedSpan span = startPackedSpan(w, r0, r1, aheadTo);
    // A few rows (a draft) in one block, so that the weights are read once; more (a prompt) in blocks
    // that stay in the cache.
    const std::size_t rowBytes = std::size_t(Planes) * in.codeStride;
    const int most = Planes == 1 ? 4 : 1;
    int block = std::max(most, int(kBlockBytes / rowBytes) / most * most);
    if (in.count <= 16) block = std::max(block, in.count);
    // Every weight row's widened scales and biases, which a tile of Rows rows keeps as Rows rows.
    const std::size_t perRow = std::size_t(w.layout.chunkCount) * 32;
    thread_local std::vector<float> values;
    values.resize(std::size_t(r1 - r0) * perRow);
    const auto valuesOf = [&](int r) { return values.data() + std::size_t(r - r0) * perRow; };
    // Runs of weight rows that stay in the second-level cache while every block passes them.
    for (int s0 = r0, s1; s0 < r1; s0 = s1) {
        s1 = weightRunEnd(w, s0, r1);
        const WholeTiles tiles = wholeTiles(s0, s1);
        for (int t0 = 0; t0 < in.count; t0 += block) {
            const int t1 = std::min(in.count, t0 + block);
            int r = s0;
            for (; r < tiles.begin; ++r)
                rowsAgainst512<1, Planes, Bf16, Bits>(w, in, r, t0, t1, y + (r - r0), ldy, span, valuesOf(r),
                                                      t0 == 0);
            for (; r < tiles.end; r += tile)
                rowsAgainst512<tile, Planes, Bf16, Bits>(w, in, r, t0, t1, y + (r - r0), ldy, span,
                                                         valuesOf(r), t0 == 0);
            for (; r < s1; ++r)
                rowsAgainst512<1, Planes, Bf16, Bits>(w, in, r, t0, t1, y + (r - r0), ldy, span, valuesOf(r),
                                                      t0 == 0);
        }
    }
}

template <int Planes>
void rowsOfPlanes512(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                     int aheadTo) {
    const bool bf16 = w.layout.valueBytes == 2;
    if (w.bits == 8)
        return bf16 ? rows512<Planes, true, 8>(w, in, y, ldy, r0, r1, aheadTo)
                    : rows512<Planes, false, 8>(w, in, y, ldy, r0, r1, aheadTo);
    if (bf16)
        rows512<Planes, true, 4>(w, in, y, ldy, r0, r1, aheadTo);
    else
        rows512<Planes, false, 4>(w, in, y, ldy, r0, r1, aheadTo);
}

} // namespace

void rowsAvx512(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                int aheadTo) {
    if (in.planes == kPlanes)
        rowsOfPlanes512<kPlanes>(w, in, y, ldy, r0, r1, aheadTo);
    else
        rowsOfPlanes512<1>(w, in, y, ldy, r0, r1, aheadTo);
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
void rowsAvx512(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                int) {
    rowsScalar(w, in, y, ldy, r0, r1);
}
} // namespace quorvel::lm::kernels::detail

#endif
