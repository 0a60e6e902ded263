/*
 * Computes products of weight-matrix rows with one input vector in two stages. prepare() first
 * turns the input into a PreparedInput whose form depends on the matrix's format and packing, the
 * instruction set and the activation kind. useStaged() builds the same structure from blocks that
 * stageBlock() has quantized one by one. matVecRows() then picks a row kernel from the flags in
 * that structure, so one prepared input serves many row ranges. The scalar functions in detail
 * read codes in plain order, while the interleaving functions arrange them for the SIMD kernels.
 */
#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "VectorSums.h"

namespace quorvel::lm::kernels {

// Every flag is reset first, because `out` may be reused and may last have been filled by
// useStaged(). The structure keeps the pointer `x` rather than a copy, so the floats must outlive
// the products that read them.
void prepare(const WeightMatrix& w, const float* x, Isa isa, PreparedInput& out, Activations activations) {
    out.x = x;
    out.int8 = false;
    out.lanes = 0;
    out.sharedCodes = nullptr;
    // Float formats need nothing beyond x; the group sums keep whatever an earlier call left
    // there.
    if (w.format != WeightMatrix::Format::Affine) return;
    const int groups = w.groups();
    // Zero padding to a multiple of sixteen lets the SIMD paths load whole vectors.
    out.groupSums.assign(std::size_t(groups + 15) / 16 * 16, 0.0f);
    // A matrix that fails takesInt8() falls through to float activations even when Int8 was asked
    // for.
    if (activations == Activations::Int8 && takesInt8(w)) {
        const bool chunked = w.packed != nullptr;
        // Pairing puts two blocks into one unit, so it is asked for only when cols holds an even
        // number of blocks, and never for packed weights, which have their own chunked layout.
        detail::quantizeActivations(
            x, w.cols, !chunked && isa == Isa::Avx512 && w.cols % (2 * kInt8Block) == 0, chunked, isa, out);
        // The sums come from the rounded codes, not from x, so that the bias part of a product
        // sees the same approximated input as the scale part.
        detail::roundedGroupSums(w, x, out.quantized.data(), out.blockScales.data(), out.groupSums.data());
        return;
    }
    for (int g = 0; g < groups; ++g)
        out.groupSums[std::size_t(g)] = ops::sumOf(x + g * w.groupSize, w.groupSize);
    // Float activations on a packed matrix take the scalar path (decode uses int8 on these).
    if (w.packed) return;
    int lanes = 0;
    // An AVX-512 run whose matrix fails the first test can still get the eight-lane order from the
    // second.
    if (isa == Isa::Avx512 && detail::avx512Permutes(w))
        lanes = 16;
    else if (isa != Isa::Scalar && detail::avx2Permutes(w))
        lanes = 8;
    // The permuted array may still hold an earlier input here; lanes == 0 is what marks it as not
    // applying.
    if (lanes == 0) return;
    // `lanes` words hold lanes·perWord codes; lane i after shifting by k·bits is element
    // i·perWord + k of that stretch.
    const int perWord = 32 / w.bits;
    // With 4-bit codes and 8 lanes, perWord is 8 and a block is 64 elements: x[10] is lane 1, code
    // 2, and goes to position 2 * 8 + 1 = 17. Whole blocks are read and written, so cols must be a
    // multiple of block.
    const int block = lanes * perWord;
    out.lanes = lanes;
    out.permuted.resize(std::size_t(w.cols));
    for (int base = 0; base < w.cols; base += block)
        for (int k = 0; k < perWord; ++k)
            for (int i = 0; i < lanes; ++i)
                out.permuted[std::size_t(base + k * lanes + i)] = x[base + i * perWord + k];
}

// Quantizes block b of x, or of x times weight, without looking at other blocks. Step and sum are
// in units of 2^exponent and lack the overall scale, which useStaged() applies once it is known.
// The squares are those of x itself, before the weight. Only block b's own bytes of `codes` are
// written.
void stageBlock(const float* x, const float* weight, int b, Isa isa, std::int8_t* codes, StagedBlock& out) {
    const float* xs = x + b * kInt8Block;
    float scaled[kInt8Block];
    out.squares = ops::sumOfSquares(xs, kInt8Block);
    out.exponent = 0;
    if (weight) {
        const float* ws = weight + b * kInt8Block;
        float peak = 0.0f;
        for (int j = 0; j < kInt8Block; ++j)
            peak = std::max(peak, std::fabs(xs[j]));
        // A power of two scales exactly: the codes stay those of x⊙w, and the product neither
        // overflows for large x nor loses digits for small.
        if (peak > 0.0f && std::isfinite(peak)) std::frexp(peak, &out.exponent);
        // The limits keep 2^-exponent a finite, normal float. The smallest denormal has exponent
        // -148, and 2^148 would overflow. For an ordinary peak of 6 = 0.75 * 2^3 the exponent is 3
        // and the block is divided by 8.
        out.exponent = std::clamp(out.exponent, -120, 120);
        const float down = std::ldexp(1.0f, -out.exponent);
        // The power of two goes in before the weight; multiplying xs[j] by ws[j] first could
        // overflow.
        for (int j = 0; j < kInt8Block; ++j)
            scaled[j] = xs[j] * down * ws[j];
        xs = scaled;
    }
    std::int8_t q[kInt8Block];
    if (isa == Isa::Scalar)
        detail::quantizeBlocksScalar(xs, 1, &out.step, q);
    else
        detail::quantizeBlocksAvx2(xs, 1, &out.step, q);
    out.sum = detail::roundedSum(xs, q, out.step);
    detail::interleaveChunked(q, b, codes);
}

// Completes an input from staged blocks once `scale` is known, without requantizing. The codes are
// borrowed through sharedCodes and must outlive the products. There is no float input afterwards,
// so only the chunked int8 kernels apply. A group must span at least one whole block, or perGroup
// would be zero.
void useStaged(const WeightMatrix& w, const std::int8_t* codes, const StagedBlock* blocks, int n,
               double scale, PreparedInput& out) {
    const int count = n / kInt8Block, perGroup = w.groupSize / kInt8Block;
    out.x = nullptr;
    out.lanes = 0;
    out.int8 = true;
    out.pairedBlocks = false;
    out.chunked = true;
    out.sharedCodes = codes;
    // Padded to sixteen as prepare() pads them.
    out.blockScales.assign(std::size_t(count + 15) / 16 * 16, 0.0f);
    out.groupSums.assign(std::size_t(count / perGroup + 15) / 16 * 16, 0.0f);
    for (int g = 0; g < count / perGroup; ++g) {
        double sum = 0.0;
        for (int b = g * perGroup; b < (g + 1) * perGroup; ++b) {
            // Undoes the block's power of two and applies the common scale, in double so that a
            // large exponent and a small scale can cancel before narrowing to float. With scale
            // 0.5 and exponent 3 the factor is 4: a step of 0.01 becomes 0.04, and a sum of 2 adds
            // 8 to the group.
            const double factor = std::ldexp(scale, blocks[b].exponent);
            out.blockScales[std::size_t(b)] = float(factor * blocks[b].step);
            sum += factor * blocks[b].sum;
        }
        out.groupSums[std::size_t(g)] = float(sum);
    }
}

bool packsWeights(Isa isa) {
    // The scalar twin reads the packed layout through WeightMatrix's accessors, gaining nothing.
    return isa != Isa::Scalar;
}

// Has to run before prepare(): whether the matrix is packed decides the layout of the input codes,
// so an input prepared earlier would not match the packed weights.
void prepareWeights(WeightMatrix& w, Isa isa) {
    if (packsWeights(isa) && w.packable()) w.pack();
}

// Tells whether an input prepared for one matrix can serve the other, given the same instruction
// set and activation kind. Scales, biases and the number of rows may differ, since they do not
// shape the input.
bool samePreparation(const WeightMatrix& a, const WeightMatrix& b) {
    return a.format == b.format && a.cols == b.cols && a.bits == b.bits && a.groupSize == b.groupSize &&
           (a.packed == nullptr) == (b.packed == nullptr);
}

bool takesInt8(const WeightMatrix& w) {
    // 8-bit codes only packed: the kernels on the file's layout take 4-bit codes alone.
    if (w.format != WeightMatrix::Format::Affine || (w.bits != 4 && !(w.bits == 8 && w.packed))) return false;
    // Groups of a power-of-two number of blocks, so that the kernels find a block's group by a shift.
    const int blocksPerGroup = w.groupSize / kInt8Block;
    // n & (n - 1) clears the lowest set bit, so it is zero for powers of two: 4 & 3 is 0, while 6
    // & 5 is 4 and turns the matrix down.
    return w.groupSize % kInt8Block == 0 && (blocksPerGroup & (blocksPerGroup - 1)) == 0 &&
           w.cols % kInt8Block == 0;
}

// Writes row r to y[r - r0], so y points at the range's first result, not at row 0. The input must
// come from a matrix that samePreparation() accepts.
void matVecRows(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1, Isa isa) {
    if (in.int8 && in.chunked) {
        switch (isa) {
        case Isa::Avx512:
            return detail::packedRowsAvx512(w, in, y, r0, r1);
        case Isa::AvxVnni:
            return detail::packedRowsAvxVnni(w, in, y, r0, r1);
        case Isa::Avx2:
            return detail::packedRowsAvx2(w, in, y, r0, r1);
        case Isa::Scalar:
            return detail::int8RowsScalar(w, in, y, r0, r1);
        }
    }
    // The AVX2 and AVX-VNNI kernels here take only unpaired codes; a paired input breaks out of
    // the switch to the scalar kernel, which reads the plain codes and so does not depend on the
    // pairing.
    if (in.int8) {
        switch (isa) {
        case Isa::Avx512:
            return detail::int8RowsAvx512(w, in, y, r0, r1);
        case Isa::AvxVnni:
            if (!in.pairedBlocks) return detail::int8RowsAvxVnni(w, in, y, r0, r1);
            break;
        case Isa::Avx2:
            if (!in.pairedBlocks) return detail::int8RowsAvx2(w, in, y, r0, r1);
            break;
        case Isa::Scalar:
            break;
        }
        return detail::int8RowsScalar(w, in, y, r0, r1);
    }
    // The float kernels return false for a case they do not take, and the next narrower one is
    // tried, ending with the scalar kernel.
    if (isa == Isa::Avx512 && detail::matVecRowsAvx512(w, in, y, r0, r1)) return;
    if (isa != Isa::Scalar && detail::matVecRowsAvx2(w, in, y, r0, r1)) return;
    detail::matVecRowsScalar(w, in, y, r0, r1);
}

namespace detail {

// Codes lie lowest bits first in 32-bit words. With 4 bits, scale 0.5 and bias -1, a word ending
// in hex 21 gives -0.5, then 0. Whole words are expanded, so a count of 10 writes 16 floats and
// `out` needs that room.
void expandCodesScalar(const std::uint8_t* codes, int bits, float scale, float bias, int count, float* out) {
    const int perWord = 32 / bits;
    const std::uint32_t mask = (1u << bits) - 1;
    for (int j = 0; j < count; j += perWord) {
        std::uint32_t word;
        std::memcpy(&word, codes + std::size_t(j / perWord) * 4, 4);
        for (int k = 0; k < perWord; ++k)
            out[j + k] = scale * float((word >> (k * bits)) & mask) + bias;
    }
}

// Gives each block its own step, so that its largest magnitude maps to 127 and one outlier
// coarsens only its own block. A peak of 2.54 gives a step of 0.02, and 1.0 becomes code 50. An
// all-zero block gets step 0 and zero codes instead of a division by zero.
void quantizeBlocksScalar(const float* x, int blocks, float* steps, std::int8_t* quantized) {
    for (int b = 0; b < blocks; ++b) {
        const float* xs = x + b * kInt8Block;
        float peak = 0.0f;
        for (int j = 0; j < kInt8Block; ++j)
            peak = std::max(peak, std::fabs(xs[j]));
        steps[b] = peak / 127.0f;
        const float inverse = peak > 0.0f ? 127.0f / peak : 0.0f;
        std::int8_t* q = quantized + b * kInt8Block;
        // Rounding half away from zero; the clamp is written so that a NaN ends inside the range.
        for (int j = 0; j < kInt8Block; ++j) {
            float v = xs[j] * inverse;
            // A NaN fails this comparison and becomes -127; converting it to int would be
            // undefined. The codes thus lose the NaN, and roundedSum() brings it back.
            v = v > -127.0f ? v : -127.0f;
            v = v < 127.0f ? v : 127.0f;
            q[j] = std::int8_t(int(v >= 0.0f ? v + 0.5f : v - 0.5f));
        }
    }
}

// Sums the block as its codes represent it. Adding integers is exact, so the order of addition
// cannot change the result. A NaN in x is returned as NaN, which travels through the group sum and
// biasTerm() into the row results, where the codes alone would hide it.
float roundedSum(const float* x, const std::int8_t* q, float step) {
    int codes = 0;
    bool nan = false;
    for (int j = 0; j < kInt8Block; ++j) {
        codes += q[j];
        nan |= std::isnan(x[j]);
    }
    return nan ? std::numeric_limits<float>::quiet_NaN() : step * float(codes);
}

void roundedGroupSums(const WeightMatrix& w, const float* x, const std::int8_t* q, const float* steps,
                      float* sums) {
    const int perGroup = w.groupSize / kInt8Block;
    for (int g = 0; g < w.groups(); ++g) {
        float sum = 0.0f;
        for (int b = g * perGroup; b < (g + 1) * perGroup; ++b)
            sum += roundedSum(x + b * kInt8Block, q + b * kInt8Block, steps[b]);
        sums[g] = sum;
    }
}

// Blocks of one chunk lie side by side, four bytes each, so that one load holds the same step of
// neighbouring blocks. Step 1 of a block takes codes 8 to 15: 8, 10, 12 and 14 go into one load,
// 9, 11, 13 and 15 into the next.
void interleaveChunked(const std::int8_t* q, int b, std::int8_t* out) {
    constexpr int lanes = PackedLayout::kChunkBlocks;
    std::int8_t* lane = out + (b / lanes) * lanes * kInt8Block + (b % lanes) * 4;
    for (int p = 0; p < PackedLayout::kSteps; ++p) {
        // Four evens and four odds per step, each group stored as one word.
        std::int8_t even[4], odd[4];
        for (int j = 0; j < 4; ++j) {
            even[j] = q[8 * p + 2 * j];
            odd[j] = q[8 * p + 2 * j + 1];
        }
        std::memcpy(lane + p * 2 * PackedLayout::kLoadBytes, even, 4);
        std::memcpy(lane + p * 2 * PackedLayout::kLoadBytes + PackedLayout::kLoadBytes, odd, 4);
    }
}

// Keeps the codes twice: in plain order for the group sums and the scalar kernel, and interleaved
// for the SIMD kernels. n must be a multiple of kInt8Block, as takesInt8() checks.
void quantizeActivations(const float* x, int n, bool pairedBlocks, bool chunked, Isa isa,
                         PreparedInput& out) {
    out.int8 = true;
    out.pairedBlocks = pairedBlocks;
    out.chunked = chunked;
    const int blocks = n / kInt8Block;
    out.quantized.resize(std::size_t(n));
    // Chunked codes fill whole chunks: the padding meets zero codes, and is zero itself.
    out.interleaved.assign(chunked ? PackedLayout::chunkedSize(n) : std::size_t(n), 0);
    out.blockScales.assign(std::size_t(blocks + 15) / 16 * 16, 0.0f);
    if (isa == Isa::Scalar)
        quantizeBlocksScalar(x, blocks, out.blockScales.data(), out.quantized.data());
    else
        quantizeBlocksAvx2(x, blocks, out.blockScales.data(), out.quantized.data());
    // Element 2k + 1 of a block (odd = 1) or 2k (odd = 0) goes where the SIMD paths read the code in
    // byte k's high or low nibble.
    constexpr int half = kInt8Block / 2;
    if (chunked) {
        for (int b = 0; b < blocks; ++b)
            interleaveChunked(out.quantized.data() + b * kInt8Block, b, out.interleaved.data());
        return;
    }
    for (int b = 0; b < blocks; ++b) {
        const std::int8_t* q = out.quantized.data() + b * kInt8Block;
        std::int8_t* even = out.interleaved.data() +
                            (pairedBlocks ? (b / 2) * 2 * kInt8Block + (b % 2) * half : b * kInt8Block);
        // A pair stores the evens of both blocks, then the odds of both, so block 1's evens start
        // at half and its odds one whole block later. An unpaired last block would write past the
        // array, which is why pairing needs an even block count.
        std::int8_t* odd = even + (pairedBlocks ? kInt8Block : half);
        for (int k = 0; k < half; ++k) {
            even[k] = q[2 * k];
            odd[k] = q[2 * k + 1];
        }
    }
}

// Reads the codes in plain order, so any layout made by quantizeActivations() works, but
// `quantized` must be filled.
void int8RowsScalar(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    std::vector<std::uint8_t> scratch(w.wordsPerRow() * 4);
    const std::int8_t* q = in.quantized.data();
    for (int r = r0; r < r1; ++r)
        y[r - r0] = int8RowScalar(
            w, r, w.rowCodes(r, scratch.data()), [q](int j) { return std::int32_t(q[j]); },
            in.blockScales.data(), in.groupSums.data());
}

// The bias part of a row: the sum over a group of (scale * code + bias) * x splits into scale
// times the dot product of codes and x, plus bias times the sum of x. That last sum is the same
// for every row, so it is computed once per input.
float biasTerm(const WeightMatrix& w, const float* groupSums, int r) {
    const int groups = w.groups();
    float sum = 0.0f;
    for (int g = 0; g < groups; ++g)
        sum += w.bias(r, g) * groupSums[std::size_t(g)];
    return sum;
}

void matVecRowsScalar(const WeightMatrix& w, const PreparedInput& in, float* y, int r0, int r1) {
    const std::size_t n = std::size_t(w.cols);
    const float* x = in.x;
    switch (w.format) {
    case WeightMatrix::Format::F32:
    case WeightMatrix::Format::F16:
    case WeightMatrix::Format::BF16: {
        // One row is expanded at a time, so the memory needed does not grow with the range.
        std::vector<float> row(n);
        for (int r = r0; r < r1; ++r) {
            w.dequantizeRows(r, r + 1, row.data());
            float sum = 0.0f;
            for (std::size_t j = 0; j < n; ++j)
                sum += row[j] * x[j];
            y[r - r0] = sum;
        }
        return;
    }
    case WeightMatrix::Format::Affine: {
        const int perWord = 32 / w.bits;
        const std::uint32_t mask = (1u << w.bits) - 1;
        const int groups = w.groups();
        std::vector<std::uint32_t> scratch(w.wordsPerRow());
        for (int r = r0; r < r1; ++r) {
            // Words in the file's order, read little-endian as the file stores them.
            const std::uint8_t* row = w.rowCodes(r, reinterpret_cast<std::uint8_t*>(scratch.data()));
            float total = 0.0f;
            for (int g = 0; g < groups; ++g) {
                const float* xs = x + std::size_t(g) * w.groupSize;
                float dot = 0.0f;
                for (int j = 0; j < w.groupSize; ++j) {
                    std::uint32_t word;
                    std::memcpy(&word, row + std::size_t(g * w.groupSize + j) / perWord * 4, 4);
                    // The shift counts from j alone, so each group must begin on a word boundary.
                    // With 4-bit codes and groups of 64, element 10 of group 1 is element 74: word
                    // 9, shift 8.
                    dot += float((word >> ((j % perWord) * w.bits)) & mask) * xs[j];
                }
                total += w.scale(r, g) * dot + w.bias(r, g) * in.groupSums[std::size_t(g)];
            }
            y[r - r0] = total;
        }
        return;
    }
    }
}

} // namespace detail
} // namespace quorvel::lm::kernels
