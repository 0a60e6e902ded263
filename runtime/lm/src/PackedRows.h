#pragma once
// Products of a packed matrix with several input rows at once: the tokens of a prompt, or the few
// tokens of a draft checked in one pass. Each tile of weight rows comes from memory once for all
// input rows (a draft's in one go, a prompt's in blocks that stay in the cache), and its codes are
// unpacked once per step for several of them, so that the integer dot products, not the reads or
// the unpacking, bound the speed.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// Input rows for one packed matrix, each in the chunked order of PreparedInput, one after another.
// Int8 rows hold one plane of codes. Int8Triple rows hold three: each element is
// unit · (254² · high + 254 · middle + low), every code within ±127 and the unit a block's
// max|x| / (127 · 254²), so that it errs by no more than float rounding of max|x|. The kernels sum
// each plane's dot products apart, join the lower two in 32-bit integers (254 · 255 · 127 · 64 +
// 255 · 127 · 64 stays below 2^31) and the high one in floats (its sums are exact there, below 2^24).
struct PreparedRows {
    PreparedRows() = default;
    PreparedRows(const PreparedRows&) = delete;
    PreparedRows& operator=(const PreparedRows&) = delete;
    PreparedRows(PreparedRows&&) = default;
    PreparedRows& operator=(PreparedRows&&) = default;
    ~PreparedRows();

    int count = 0; // rows of input
    int planes = 1;
    std::size_t codeStride = 0;  // bytes per plane of a row: PackedLayout::chunkedSize(cols)
    std::size_t blockStride = 0; // steps per row: the blocks, rounded up to sixteen
    std::size_t groupStride = 0; // group sums per row: the groups, rounded up to sixteen
    std::vector<float> steps;    // per block, what one unit of the (joined) code stands for
    std::vector<float> groupSums;

    // Row t's first plane (the others follow it, codeStride bytes apart), 64-byte aligned.
    const std::int8_t* codes(int t) const {
        return base() + std::size_t(t) * std::size_t(planes) * codeStride;
    }
    std::int8_t* codes(int t) { return const_cast<std::int8_t*>(std::as_const(*this).codes(t)); }
    const float* stepsOf(int t) const { return steps.data() + std::size_t(t) * blockStride; }
    const float* sumsOf(int t) const { return groupSums.data() + std::size_t(t) * groupStride; }

    // Room for `rows` rows of w's width in `form` (Int8 or Int8Triple); the contents are unspecified.
    // The codes' memory comes from the runtime's buffer cache, and goes back to it.
    void shape(const WeightMatrix& w, int rows, Activations form);

private:
    static constexpr std::size_t kAlign = 64;
    const std::int8_t* base() const {
        const auto at = reinterpret_cast<std::uintptr_t>(storage_.data());
        return storage_.data() + (kAlign - at % kAlign) % kAlign;
    }
    std::vector<std::int8_t> storage_;
};

// Whether w's products with several rows run on the kernels here: packed, and taking int8 input.
bool takesRows(const WeightMatrix& w);

// Rounds rows [t0, t1) of x (row t at x + t · ldx) into `out`, shaped for w. One plane rounds each
// row as prepare() rounds a single input on the same path (the same codes, steps and sums).
void prepareRows(const WeightMatrix& w, const float* x, std::size_t ldx, int t0, int t1, Isa isa,
                 PreparedRows& out);

// Row t (of a one-plane `out`) made the input `in`, prepared for packed matrix w by prepare() or a
// StagedInput: the product then gives for that row exactly the floats matVecRows gives for `in` on
// the same path, so that checking several tokens at once decides as decoding them one by one does.
void setRow(const WeightMatrix& w, int t, const PreparedInput& in, PreparedRows& out);

// y[t · ldy + r − r0] = W[r, :] · row t, for r in [r0, r1) and every row t of `in`. Where the caller
// goes on with rows [r1, aheadTo), their weights are asked for ahead as the stream nears them, so that
// the next call does not start by waiting on memory.
void matMulRows(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                Isa isa, int aheadTo = 0);

namespace detail {
// Blocks of x (64 elements each) in three planes of codes in element order (see PreparedRows) and
// each block's unit. The high codes are those quantizeBlocksScalar gives; the AVX2 twin gives the
// same bytes.
constexpr int kPlanes = 3;
void splitBlocksScalar(const float* x, int blocks, float* units, std::int8_t* const (&planes)[kPlanes]);
void splitBlocksAvx2(const float* x, int blocks, float* units, std::int8_t* const (&planes)[kPlanes]);
void rowsScalar(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1);
void rowsAvx2(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1);
void rowsAvxVnni(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1);
void rowsAvx512(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                int aheadTo);
} // namespace detail

} // namespace quorvel::lm::kernels
