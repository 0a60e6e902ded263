#pragma once
// Matrix-vector products over every weight format, with SIMD paths chosen at run time and a
// scalar twin that computes the same sums (tests cross-check them).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "WeightMatrix.h"
#include "quorvel/runtime/KernelLevel.h"

namespace quorvel::lm::kernels {

// Avx2 multiplies int8 with `maddubs`; AvxVnni and Avx512 (which includes AVX512-VNNI) with `dpbusd`.
using Isa = runtime::KernelLevel;

// The path the kernels take: the best this CPU runs, or the lower level QV_KERNEL_LEVEL names.
inline Isa bestIsa() {
    return runtime::kernelLevel();
}

// Float keeps the input exact. Int8 rounds it to 8 bits per block of kInt8Block elements (scale
// max|x| / 127) so that the codes meet it in integer dot products: a row is then the product of the
// dequantised weights with the rounded input x̂, each element of which errs by at most half a step,
// so a row errs by at most Σ_j |w_j| · step / 2. Decode uses Int8.
// Int8Triple (products with several rows only, see PackedRows.h) rounds the input to three planes
// of codes, each 254 times finer than the one before: within float rounding of Float, for prompt
// passes, which Int8 would move by several percent of the logits' range on our random-weight test
// models (LoadOptions::int8PromptPass takes Int8 for the speed).
enum class Activations { Float, Int8, Int8Triple };
constexpr int kInt8Block = PackedLayout::kBlock; // the packed kernels sum one block per lane

// The input vector arranged once per product and shared by every row: for the AVX2 affine path
// the elements are reordered to match how codes sit in the packed words, and per-group sums serve
// the bias term (Σ (s·q + b)·x = s·Σ q·x + b·Σ x). With int8 input they are sums of the rounded
// input x̂, which the codes' term multiplies too, so that a row is W·x̂. Exact sums there would weigh
// each element's rounding error by s·q instead of by its weight s·q + b: several times larger where
// the weights centre on zero and the bias lies at a group's edge, as converters set it, and so
// sensitive to the float rounding before it that a random-weight model's logits moved by whole units.
struct PreparedInput {
    const float* x = nullptr;
    int lanes = 0; // words per SIMD load that `permuted` is laid out for: 8, 16, or 0 (none)
    std::vector<float> permuted;
    std::vector<float> groupSums;
    // Int8 activations, when the matrix takes them: `quantized` in element order, `blockScales` one
    // per kInt8Block elements, and `interleaved` as the SIMD paths read it against the packed bytes
    // (byte k of a block holds elements 2k and 2k+1): per block the even elements, then the odd
    // ones; with `pairedBlocks`, per two blocks the evens of both, then the odds of both; with
    // `chunked` (for a packed matrix), per chunk and load p the evens, then the odds, of bytes
    // 4p … 4p+3 of each of the chunk's blocks, lane by lane as the packed codes sit.
    bool int8 = false;
    bool pairedBlocks = false;
    bool chunked = false;
    std::vector<std::int8_t> quantized;
    std::vector<std::int8_t> interleaved;
    std::vector<float> blockScales;
    // Set when the chunked codes lie in a buffer every thread of a decode step reads (see
    // StagedInput), instead of in `interleaved`.
    const std::int8_t* sharedCodes = nullptr;

    const std::int8_t* codes() const { return sharedCodes ? sharedCodes : interleaved.data(); }
};

// One kInt8Block-element block of an input vector, rounded to int8 by whichever thread completes
// it. With a norm weight w the block holds the codes of x⊙w·2^-exponent: the norm's common factor
// 1/rms(x) is known only once every block is done, but it changes no code, only the steps and sums
// (see useStaged); the power of two, chosen from the block's own peak, keeps x⊙w in range and
// changes no code either.
struct StagedBlock {
    float step = 0.0f;    // of the codes as stored
    float sum = 0.0f;     // step · Σ codes: of the rounded elements, as scaled
    double squares = 0.0; // Σ x², for the norm
    int exponent = 0;
};

// Rounds block b of x (times `weight` elementwise, unless null) and writes its codes where the
// packed kernels read them in the chunked order (see PreparedInput) of a vector starting at `codes`.
void stageBlock(const float* x, const float* weight, int b, Isa isa, std::int8_t* codes, StagedBlock& out);

// `out` as prepare() makes it for packed matrix `w` on a SIMD path (the scalar one reads codes in
// element order, which staging does not keep), from staged blocks of n elements whose codes stay
// at `codes` (not copied), every element multiplied by `scale`.
void useStaged(const WeightMatrix& w, const std::int8_t* codes, const StagedBlock* blocks, int n,
               double scale, PreparedInput& out);

// Whether one preparation of an input serves both matrices (it depends only on their layout).
bool samePreparation(const WeightMatrix& a, const WeightMatrix& b);

// Whether `w` runs on int8 activations when asked to (4-bit codes in whole blocks, or packed 8-bit).
bool takesInt8(const WeightMatrix& w);

// Regroups a matrix at load time into the layout the single-token kernels of `isa` read fastest
// (WeightMatrix::pack), where that applies; the products then give the same sums as before.
void prepareWeights(WeightMatrix& w, Isa isa);
// Whether the kernels of `isa` read packable matrices packed (prepareWeights packs them).
bool packsWeights(Isa isa);

void prepare(const WeightMatrix& w, const float* x, Isa isa, PreparedInput& out,
             Activations activations = Activations::Float);

// y[r - r0] = W[r, :] · x for r in [r0, r1).
void matVecRows(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1, Isa isa);

namespace detail {
// How far ahead of its reads a kernel on a packed matrix asks for the weights. The hardware
// prefetcher alone stops at every 4 KB page and falls behind kernels this fast; a whole-tile pass
// requests every line of its stream 8 KB ahead, each chunk's scales and biases as well as its
// codes (a line left out is a miss the pass waits for, once per chunk), far enough to cover the
// memory latency, but not past the end of its rows (another thread's, or none), and the first
// 8 KB are requested before the first pass.
constexpr std::size_t kPrefetchAhead = 8192;
struct PackedSpan {
    const std::uint8_t* begin;
    const std::uint8_t* end;
};
// The bytes of the tiles that hold rows [r0, r1) of a packed matrix, their first lines requested; with
// `aheadTo` past r1, the stream's requests ahead may run on into the tiles up to that row.
inline PackedSpan startPackedSpan(const WeightMatrix& w, int r0, int r1, int aheadTo = 0) {
    const PackedSpan span{w.packedChunk(r0, 0),
                          w.packedChunk(std::max(r1, aheadTo) - 1, 0) + w.layout.tileBytes};
    const std::uint8_t* stop =
        span.begin + std::min<std::size_t>(kPrefetchAhead, std::size_t(span.end - span.begin));
    for (const std::uint8_t* line = span.begin; line < stop; line += 64)
        __builtin_prefetch(line);
    return span;
}
// Requests `count` lines of a pass's stream kPrefetchAhead past `at`, if they lie in the span.
inline void prefetchAhead(const std::uint8_t* at, int count, const PackedSpan& span) {
    const std::uintptr_t from = std::uintptr_t(at) + kPrefetchAhead;
    if (from >= std::uintptr_t(span.end)) return;
    for (int k = 0; k < count; ++k)
        __builtin_prefetch(reinterpret_cast<const char*>(from + 64 * std::uintptr_t(k)));
}
// Rows of a packed matrix (whole tiles, at least one) whose weights a prompt pass keeps in the core's
// second-level cache while every block of its input rows passes them: a thread's share of a large
// matrix is too much for that cache, and the blocks after the first would each read it again from
// memory.
constexpr std::size_t kWeightRunBytes = std::size_t(256) << 10;
inline int weightRunRows(const WeightMatrix& w) {
    constexpr int tile = PackedLayout::kTileRows;
    return tile * std::max<int>(1, int(kWeightRunBytes / std::max<std::size_t>(1, w.layout.tileBytes)));
}
// The end of the run of rows starting at r (see weightRunRows), at most r1: on a tile boundary
// unless it is r1.
inline int weightRunEnd(const WeightMatrix& w, int r, int r1) {
    constexpr int tile = PackedLayout::kTileRows;
    return std::min(r1, r / tile * tile + weightRunRows(w));
}
// The whole tiles of a packed matrix inside rows [r0, r1): kernels run them in tile passes and
// the rows before and after one by one.
struct WholeTiles {
    int begin, end;
};
inline WholeTiles wholeTiles(int r0, int r1) {
    constexpr int tile = PackedLayout::kTileRows;
    const int begin = std::min(r1, (r0 + tile - 1) / tile * tile);
    return {begin, std::max(begin, r1 / tile * tile)};
}
void matVecRowsScalar(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
// False when this matrix has no AVX2 path (the caller then uses the scalar one).
bool matVecRowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
bool avx2Permutes(const WeightMatrix& w);
bool matVecRowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
bool avx512Permutes(const WeightMatrix& w);
void quantizeActivations(const float* x, int n, bool pairedBlocks, bool chunked, Isa isa, PreparedInput& out);
// Per block of kInt8Block elements: its step max|x| / 127 and its elements rounded half away from
// zero to multiples of it, a NaN to −127. The AVX2 twin gives the same bytes.
void quantizeBlocksScalar(const float* x, int blocks, float* steps, std::int8_t* quantized);
void quantizeBlocksAvx2(const float* x, int blocks, float* steps, std::int8_t* quantized);
// What block x's codes q stand for, summed: step · Σ q (the integer sum is exact); NaN where x holds
// a NaN, whose code stands for nothing, so that the product still shows it.
float roundedSum(const float* x, const std::int8_t* q, float step);
// Per group of w, the rounded input's sum: its blocks' roundedSum added in order.
void roundedGroupSums(const WeightMatrix& w, const float* x, const std::int8_t* q, const float* steps,
                      float* sums);
// `count` affine codes of `bits` bits (low bits first in little-endian 32-bit words, as the files
// store them) as scale · code + bias. The AVX2 twins take 4-bit codes, count a multiple of 16, and
// 8-bit ones, count a multiple of 8, and round once where the scalar loop rounds twice (a fused
// multiply-add).
void expandCodesScalar(const std::uint8_t* codes, int bits, float scale, float bias, int count, float* out);
void expandCodes4Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out);
void expandCodes8Avx2(const std::uint8_t* codes, float scale, float bias, int count, float* out);
// Block b's codes q (element order) into the chunked order of a vector starting at `out`.
void interleaveChunked(const std::int8_t* q, int b, std::int8_t* out);
// Σ_g bias_g · Σ x over group g, for row r, from the input's group sums.
float biasTerm(const WeightMatrix& w, const float* groupSums, int r);
// Row r (its codes in the file's order at `codes`) against int8 input whose element j has the code
// code(j) in units of its block's step: Σ_blocks integer dot · scale · step, then the bias term.
// Code's result type is the integer type each block's dot product is summed in.
template <class Code>
float int8RowScalar(const WeightMatrix& w, int r, const std::uint8_t* codes, Code code, const float* steps,
                    const float* groupSums) {
    const int blocks = w.cols / kInt8Block;
    const int groupShift = __builtin_ctz(unsigned(w.groupSize / kInt8Block));
    float total = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        const std::uint8_t* bytes = codes + b * kInt8Block * w.bits / 8;
        const int first = b * kInt8Block;
        decltype(code(0)) dot = 0;
        if (w.bits == 8)
            for (int k = 0; k < kInt8Block; ++k)
                dot += bytes[k] * code(first + k);
        else
            for (int k = 0; k < kInt8Block / 2; ++k)
                dot += (bytes[k] & 15) * code(first + 2 * k) + (bytes[k] >> 4) * code(first + 2 * k + 1);
        total += float(dot) * (w.scale(r, b >> groupShift) * steps[b]);
    }
    return total + biasTerm(w, groupSums, r);
}
void int8RowsScalar(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
void int8RowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
void int8RowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
void int8RowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
// The same on a packed matrix with chunked activations.
void packedRowsAvx2(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
void packedRowsAvxVnni(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
void packedRowsAvx512(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1);
} // namespace detail

} // namespace quorvel::lm::kernels
