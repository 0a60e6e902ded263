/*
 * Turns several float input rows into int8 codes laid out for packed weights, and hands them to
 * the matrix product of the chosen instruction set. A PreparedRows must be given its shape first;
 * then prepareRows quantizes rows into it, or setRow copies one prepared elsewhere, and matMulRows
 * reads it. A row has either one plane of codes or three, which together act as the digits of one
 * number in base 254. The scalar splitting and product here also spell out that arithmetic and
 * layout one element at a time.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "BufferCache.h"
#include "PackedRows.h"
#include "VectorSums.h"

namespace quorvel::lm::kernels {

namespace {
// Rounds up to a multiple of sixteen: 0 stays 0, 16 stays 16 and 17 becomes 32.
std::size_t paddedToSixteen(int n) {
    return std::size_t(n + 15) / 16 * 16;
}
} // namespace

PreparedRows::~PreparedRows() {
    buffers::give(std::move(storage_));
}

// Must run before any row is filled. The byte storage is replaced only when it is too small, and
// the old codes are neither kept nor cleared, so every row that a product will read has to be
// filled again.
void PreparedRows::shape(const WeightMatrix& w, int rows, Activations form) {
    count = rows;
    planes = form == Activations::Int8Triple ? detail::kPlanes : 1;
    codeStride = PackedLayout::chunkedSize(w.cols);
    blockStride = paddedToSixteen(w.cols / kInt8Block);
    groupStride = paddedToSixteen(w.groups());
    const std::size_t bytes = std::size_t(rows) * std::size_t(planes) * codeStride + kAlign;
    if (storage_.size() < bytes) {
        buffers::give(std::move(storage_));
        storage_ = buffers::takeBytes(bytes);
    }
    // The kernels read whole vectors of steps and sums: the padding stays zero (and never NaN).
    steps.assign(std::size_t(rows) * blockStride, 0.0f);
    groupSums.assign(std::size_t(rows) * groupStride, 0.0f);
}

bool takesRows(const WeightMatrix& w) {
    return w.packed != nullptr && takesInt8(w);
}

// Rows t0 to t1 − 1 are counted from the start of both x and out, and only their own parts of out
// are written. The codes go through local scratch planes in column order before they are
// interleaved.
void prepareRows(const WeightMatrix& w, const float* x, std::size_t ldx, int t0, int t1, Isa isa,
                 PreparedRows& out) {
    const int blocks = w.cols / kInt8Block;
    const std::size_t cols = std::size_t(w.cols);
    std::vector<std::int8_t> codes(detail::kPlanes * cols);
    std::int8_t* const planes[detail::kPlanes] = {codes.data(), codes.data() + cols, codes.data() + 2 * cols};
    // The lanes of a narrower last chunk past the columns meet no codes: zeros all the same.
    const std::size_t whole =
        std::size_t(w.cols / PackedLayout::kChunkElements) * PackedLayout::kChunkElements;
    for (int t = t0; t < t1; ++t) {
        const float* row = x + std::size_t(t) * ldx;
        float* sums = out.groupSums.data() + std::size_t(t) * out.groupStride;
        float* steps = out.steps.data() + std::size_t(t) * out.blockStride;
        if (out.planes == detail::kPlanes) {
            // Three planes stand for the row to float rounding: its own sums are theirs.
            for (int g = 0; g < w.groups(); ++g)
                sums[g] = ops::sumOf(row + g * w.groupSize, w.groupSize);
            if (isa == Isa::Scalar)
                detail::splitBlocksScalar(row, blocks, steps, planes);
            else
                detail::splitBlocksAvx2(row, blocks, steps, planes);
        } else {
            if (isa == Isa::Scalar)
                detail::quantizeBlocksScalar(row, blocks, steps, planes[0]);
            else
                detail::quantizeBlocksAvx2(row, blocks, steps, planes[0]);
            // Comes after the quantizing because it takes the finished codes and steps: with a
            // single plane the group sums go with the rounded row, not with the float one.
            detail::roundedGroupSums(w, row, planes[0], steps, sums);
        }
        for (int p = 0; p < out.planes; ++p) {
            std::int8_t* plane = out.codes(t) + std::size_t(p) * out.codeStride;
            // Has to precede the interleaving, which puts real codes into the same last chunk.
            // With 1536 columns the first 1024 bytes are overwritten in full, so only those from
            // 1024 on are cleared.
            std::memset(plane + whole, 0, out.codeStride - whole);
            for (int b = 0; b < blocks; ++b)
                detail::interleaveChunked(planes[p] + b * kInt8Block, b, plane);
        }
    }
}

// Copies one plane only, so out must have been shaped for one. The source needs its codes in the
// chunked layout already, and its steps and sums padded to the full strides, since the padding is
// copied too.
void setRow(const WeightMatrix& w, int t, const PreparedInput& in, PreparedRows& out) {
    std::memcpy(out.codes(t), in.codes(), PackedLayout::chunkedSize(w.cols));
    std::copy_n(in.blockScales.begin(), out.blockStride,
                out.steps.begin() + std::ptrdiff_t(std::size_t(t) * out.blockStride));
    std::copy_n(in.groupSums.begin(), out.groupStride,
                out.groupSums.begin() + std::ptrdiff_t(std::size_t(t) * out.groupStride));
}

void matMulRows(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1,
                Isa isa, int aheadTo) {
    if (r0 >= r1 || in.count == 0) return;
    switch (isa) {
    case Isa::Avx512:
        // The limit for fetching ahead is kept between r1 and the matrix's last row: an aheadTo of
        // 0 becomes r1, and one past the end becomes w.rows.
        return detail::rowsAvx512(w, in, y, ldy, r0, r1, std::min(std::max(aheadTo, r1), w.rows));
    case Isa::AvxVnni:
        return detail::rowsAvxVnni(w, in, y, ldy, r0, r1);
    case Isa::Avx2:
        return detail::rowsAvx2(w, in, y, ldy, r0, r1);
    case Isa::Scalar:
        return detail::rowsScalar(w, in, y, ldy, r0, r1);
    }
}

namespace detail {

void splitBlocksScalar(const float* x, int blocks, float* units, std::int8_t* const (&planes)[kPlanes]) {
    // Half away from zero, as quantizeBlocksScalar rounds.
    const auto nearest = [](float v) { return float(int(v >= 0.0f ? v + 0.5f : v - 0.5f)); };
    for (int b = 0; b < blocks; ++b) {
        const float* xs = x + b * kInt8Block;
        // std::max keeps its first argument when the second is NaN, so a NaN element does not
        // spoil the peak of its block.
        float peak = 0.0f;
        for (int j = 0; j < kInt8Block; ++j)
            peak = std::max(peak, std::fabs(xs[j]));
        // This is the step of the lowest plane. The top plane's step is peak / 127, and each
        // further plane is 254 times finer. An all-zero block gets unit 0 and, through the zero
        // inverse, codes 0.
        units[b] = peak / (127.0f * 254.0f * 254.0f);
        const float inverse = peak > 0.0f ? 127.0f / peak : 0.0f;
        for (int j = 0; j < kInt8Block; ++j) {
            // The clamp is written so that a NaN ends inside the range (at −127, nothing left over).
            float v = xs[j] * inverse;
            v = v > -127.0f ? v : -127.0f;
            v = v < 127.0f ? v : 127.0f;
            // What a plane's code leaves is exact, and a 254th of the next plane's step at most.
            for (int p = 0; p < kPlanes; ++p) {
                const float code = nearest(v);
                planes[p][b * kInt8Block + j] = std::int8_t(code);
                // With peak 1, the element 0.3 scales to 38.1: code 38 leaves 0.1, which becomes
                // 25.4; code 25 leaves 0.4, which becomes 101.6 and gives code 102. A remainder of
                // at most one half times 254 stays within ±127, so the next code fits an int8.
                v = std::clamp((v - code) * 254.0f, -127.0f, 127.0f);
            }
        }
    }
}

void rowsScalar(const WeightMatrix& w, const PreparedRows& in, float* y, std::size_t ldy, int r0, int r1) {
    std::vector<std::uint8_t> scratch(w.wordsPerRow() * 4);
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* codes = w.rowCodes(r, scratch.data());
        for (int t = 0; t < in.count; ++t) {
            const std::int8_t* planes = in.codes(t);
            // Element j where interleaveChunked put it, its planes joined (beyond 32 bits).
            const auto code = [&](int j) {
                const int b = j / kInt8Block, k = j % kInt8Block;
                // Element 73 is k = 9 of block 1: 4 for the block's lane, 128 for the second step,
                // 64 for the odd load and 0 within the lane, so byte 196.
                const std::size_t at = std::size_t(
                    (b / PackedLayout::kChunkBlocks) * PackedLayout::kChunkElements +
                    (b % PackedLayout::kChunkBlocks) * 4 + (k / 8) * 2 * PackedLayout::kLoadBytes +
                    (k % 2) * PackedLayout::kLoadBytes + (k % 8) / 2);
                // Planes 1, 2, 3 join to (1 · 254 + 2) · 254 + 3 = 65027. One joined code still
                // fits 32 bits, but sums of its products with weight codes may not.
                std::int64_t joined = 0;
                for (int p = 0; p < in.planes; ++p)
                    joined = joined * 254 + planes[std::size_t(p) * in.codeStride + at];
                return joined;
            };
            // With one plane the joined value is the int8 code itself, so narrowing loses nothing.
            const auto single = [&](int j) { return std::int32_t(code(j)); };
            y[std::size_t(t) * ldy + std::size_t(r - r0)] =
                in.planes == 1 ? int8RowScalar(w, r, codes, single, in.stepsOf(t), in.sumsOf(t))
                               : int8RowScalar(w, r, codes, code, in.stepsOf(t), in.sumsOf(t));
        }
    }
}

} // namespace detail
} // namespace quorvel::lm::kernels
