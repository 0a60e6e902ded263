// The SIMD products against their scalar twins and against dequantise-then-dot, on odd shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>

#include "KernelCases.h"
#include "Kernels.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;

namespace {

using F = WeightMatrix::Format;
// Odd row counts leave remainders after the multi-row passes; 192 and 320 columns are an odd number
// of 64-element blocks, which the AVX-512 int8 path (two blocks per load) hands to its 256-bit twin.
const std::vector<Case> kCases = {
    {F::F32, 5, 7, 0, 0, false},        {F::F32, 13, 40, 0, 0, false},
    {F::F16, 7, 11, 0, 0, false},       {F::F16, 3, 64, 0, 0, false},
    {F::BF16, 11, 13, 0, 0, false},     {F::BF16, 2, 48, 0, 0, false},
    {F::Affine, 5, 64, 4, 64, true},    {F::Affine, 7, 192, 4, 64, false},
    {F::Affine, 3, 256, 4, 128, true},  {F::Affine, 9, 96, 8, 32, true},
    {F::Affine, 4, 128, 8, 64, false},  {F::Affine, 6, 96, 4, 32, true},
    {F::Affine, 3, 384, 4, 64, true},   {F::Affine, 5, 256, 4, 128, false},
    {F::Affine, 4, 192, 8, 32, true},   {F::Affine, 2, 128, 8, 128, true},
    {F::Affine, 11, 320, 4, 64, true},  {F::Affine, 13, 512, 4, 256, true},
    {F::Affine, 10, 1024, 4, 64, true}, {F::Affine, 7, 384, 4, 128, false},
};

// Rows [firstRow, rows) on one path: a sub-range, as the thread pool hands them out.
int firstRow(const Case& c) {
    return c.rows > 2 ? 1 : 0;
}
std::vector<float> product(const WeightMatrix& w, const std::vector<float>& x, kernels::Isa isa,
                           kernels::Activations activations) {
    kernels::PreparedInput in;
    kernels::prepare(w, x.data(), isa, in, activations);
    const int r0 = firstRow(Case{w.format, w.rows, w.cols, w.bits, w.groupSize, false});
    std::vector<float> y(std::size_t(w.rows - r0));
    kernels::matVecRows(w, in, y.data(), r0, w.rows, isa);
    return y;
}

} // namespace

TEST(Kernels, EveryPathAgreesWithDequantisedDot) {
    std::mt19937 rng(7);
    for (const auto& c : kCases) {
        Storage storage;
        const WeightMatrix w = build(c, storage, rng);
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<float> x(std::size_t(c.cols));
        for (auto& v : x)
            v = normal(rng);

        std::vector<float> dense(std::size_t(c.rows) * c.cols);
        w.dequantizeRows(0, c.rows, dense.data());
        for (auto isa : pathsOfThisCpu()) {
            const std::vector<float> y = product(w, x, isa, kernels::Activations::Float);
            const int r0 = firstRow(c);
            for (int r = r0; r < c.rows; ++r) {
                double expected = 0;
                for (int j = 0; j < c.cols; ++j)
                    expected += double(dense[std::size_t(r) * c.cols + j]) * x[std::size_t(j)];
                EXPECT_NEAR(y[std::size_t(r - r0)], expected, 1e-3 * (1 + std::fabs(expected)))
                    << c.describe() << " isa " << int(isa) << " row " << r;
            }
        }
    }
}

// Int8 activations: every SIMD path computes the scalar twin's integer sums (only the float
// summation order differs), and the twin is the product of the weights with the rounded input, so
// within the rounding bound of the exact product: each activation errs by at most half its block's
// step, so a row errs by at most Σ |w| · step / 2.
TEST(Kernels, Int8ActivationsStayWithinTheirRoundingBound) {
    std::mt19937 rng(11);
    for (const auto& c : kCases) {
        Storage storage;
        const WeightMatrix w = build(c, storage, rng);
        // Activations of mixed magnitude, as after a norm: a few large elements widen their block's
        // step.
        std::normal_distribution<float> normal(0.0f, 1.0f);
        std::vector<float> x(std::size_t(c.cols));
        for (std::size_t j = 0; j < x.size(); ++j)
            x[j] = normal(rng) * (j % 17 == 0 ? 8.0f : 1.0f);

        kernels::PreparedInput reference;
        kernels::prepare(w, x.data(), kernels::Isa::Scalar, reference, kernels::Activations::Int8);
        ASSERT_EQ(reference.int8, kernels::takesInt8(w)) << c.describe();
        std::vector<float> twin(std::size_t(c.rows));
        kernels::matVecRows(w, reference, twin.data(), 0, c.rows, kernels::Isa::Scalar);
        expectWithinRoundingBound(w, x, reference.int8 ? reference.blockScales.data() : nullptr, twin,
                                  c.describe(), BiasSums::Rounded);
        if (reference.int8) expectProductOfRoundedInput(w, reference, twin, c.describe());

        for (auto isa : pathsOfThisCpu()) {
            const std::vector<float> y = product(w, x, isa, kernels::Activations::Int8);
            const int r0 = firstRow(c);
            for (int r = r0; r < c.rows; ++r)
                EXPECT_NEAR(y[std::size_t(r - r0)], twin[std::size_t(r)],
                            1e-4 * (1 + std::fabs(twin[std::size_t(r)])))
                    << c.describe() << " isa " << int(isa) << " row " << r;
        }
    }
}

// Packed matrices (rows in tiles, columns in chunks of sixteen blocks) against their plain selves:
// the same floats out of dequantisation, the same sums on every path over ranges that start and end
// inside a tile, and f32 scales, wide groups (one per chunk), padded headers and a narrower last
// chunk (fewer than sixteen blocks, fewer than eight too, after whole ones or alone) laid out right.
// 8-bit codes take int8 activations only packed, so their scalar twin reads the packed copy, held
// to the rounding bound; codes of 255 against activations rounded to 127 would overflow 16-bit
// pair sums.
TEST(Kernels, PackedMatricesGiveThePlainProducts) {
    const std::vector<PackedCase> cases = {
        {{F::Affine, 8, 1024, 4, 64, true}, false},   {{F::Affine, 12, 2048, 4, 128, false}, false},
        {{F::Affine, 4, 1024, 4, 1024, true}, false}, {{F::Affine, 8, 3072, 4, 256, false}, false},
        {{F::Affine, 16, 1024, 4, 512, true}, false}, {{F::Affine, 4, 2048, 4, 64, false}, false},
        {{F::Affine, 8, 1024, 8, 64, true}, false},   {{F::Affine, 12, 2048, 8, 128, false}, false},
        {{F::Affine, 4, 1024, 8, 1024, true}, false}, {{F::Affine, 8, 1024, 8, 64, true}, true},
        {{F::Affine, 4, 1024, 4, 64, false}, true},   {{F::Affine, 4, 896, 4, 64, true}, false},
        {{F::Affine, 8, 1536, 8, 128, false}, false}, {{F::Affine, 12, 4864, 4, 64, true}, false},
        {{F::Affine, 4, 1344, 8, 64, true}, false},   {{F::Affine, 8, 2560, 4, 512, true}, false},
        {{F::Affine, 4, 1344, 8, 64, true}, true},    {{F::Affine, 8, 2304, 8, 256, false}, false},
        {{F::Affine, 4, 1280, 4, 256, true}, false},
    };
    std::mt19937 rng(13);
    for (const PackedCase& p : cases) {
        const Case& c = p.c;
        Storage storage;
        const WeightMatrix plain = buildPlain(p, storage, rng);
        ASSERT_TRUE(plain.packable()) << c.describe();
        const WeightMatrix packed = packedCopy(plain);
        ASSERT_TRUE(packed.packed) << c.describe();
        // What a model load sizes its one block of packed weights by, asked before or after.
        EXPECT_EQ(packed.packedBytes(), plain.packedBytes()) << c.describe();
        EXPECT_EQ(packed.bytes(), plain.packedBytes()) << c.describe();
        EXPECT_GE(packed.bytes(), plain.bytes()) << c.describe();
        if (c.groupSize == 64 && c.bf16Scales && c.cols % 1024 == 0) {
            EXPECT_EQ(packed.bytes(), plain.bytes()) << c.describe();
        }

        std::vector<float> expected(std::size_t(c.rows) * c.cols), actual(expected.size());
        plain.dequantizeRows(0, c.rows, expected.data());
        packed.dequantizeRows(0, c.rows, actual.data());
        ASSERT_EQ(actual, expected) << c.describe();

        const std::vector<float> x = inputRows(p, 1, rng);
        const WeightMatrix& twinOf = kernels::takesInt8(plain) ? plain : packed;
        kernels::PreparedInput reference;
        kernels::prepare(twinOf, x.data(), kernels::Isa::Scalar, reference, kernels::Activations::Int8);
        ASSERT_TRUE(reference.int8) << c.describe();
        std::vector<float> twin(std::size_t(c.rows));
        kernels::matVecRows(twinOf, reference, twin.data(), 0, c.rows, kernels::Isa::Scalar);
        expectWithinRoundingBound(plain, x, reference.blockScales.data(), twin, c.describe(),
                                  BiasSums::Rounded);
        expectProductOfRoundedInput(plain, reference, twin, c.describe());
        EXPECT_FALSE(kernels::samePreparation(plain, packed));

        for (auto isa : pathsOfThisCpu()) {
            kernels::PreparedInput in;
            kernels::prepare(packed, x.data(), isa, in, kernels::Activations::Int8);
            for (const Range range : rangesOf(c.rows)) {
                std::vector<float> y(std::size_t(range.r1 - range.r0));
                kernels::matVecRows(packed, in, y.data(), range.r0, range.r1, isa);
                for (int r = range.r0; r < range.r1; ++r)
                    EXPECT_NEAR(y[std::size_t(r - range.r0)], twin[std::size_t(r)],
                                1e-4 * (1 + std::fabs(twin[std::size_t(r)])))
                        << c.describe() << " isa " << int(isa) << " rows " << range.r0 << ".." << range.r1
                        << " row " << r;
            }
            const std::vector<float> exact = product(packed, x, isa, kernels::Activations::Float);
            const std::vector<float> plainExact =
                product(plain, x, kernels::Isa::Scalar, kernels::Activations::Float);
            for (std::size_t r = 0; r < exact.size(); ++r)
                EXPECT_NEAR(exact[r], plainExact[r], 1e-3 * (1 + std::fabs(plainExact[r])))
                    << c.describe() << " isa " << int(isa);
        }
    }
}

// Rounding activations to int8 gives the same bytes and steps on every path, on the awkward
// values too: exact halves (away from zero), negative zero, a NaN (to −127), an infinity (an
// infinite step for its block), a block of zeros and denormals (whose inverse step overflows).
TEST(Kernels, ActivationRoundingIsTheSameOnEveryPath) {
    if (kernels::bestIsa() == kernels::Isa::Scalar) GTEST_SKIP() << "no SIMD path on this CPU";
    const std::vector<float> x = awkwardInput();
    const int n = int(x.size());
    const int blocks = n / kernels::kInt8Block;
    std::vector<float> stepsScalar(blocks), stepsSimd(blocks);
    std::vector<std::int8_t> bytesScalar(n), bytesSimd(n);
    kernels::detail::quantizeBlocksScalar(x.data(), blocks, stepsScalar.data(), bytesScalar.data());
    kernels::detail::quantizeBlocksAvx2(x.data(), blocks, stepsSimd.data(), bytesSimd.data());
    EXPECT_EQ(bytesSimd, bytesScalar);
    for (int b = 0; b < blocks; ++b)
        EXPECT_TRUE(stepsSimd[std::size_t(b)] == stepsScalar[std::size_t(b)] ||
                    (std::isnan(stepsSimd[std::size_t(b)]) && std::isnan(stepsScalar[std::size_t(b)])))
            << "block " << b;
    EXPECT_EQ(bytesScalar[0], 127);
    EXPECT_EQ(bytesScalar[23], -3); // -2.5 away from zero
    EXPECT_EQ(bytesScalar[64 + 5], -127);
}

// Prompt passes expand 4-bit and 8-bit codes to floats with the AVX2 twins: the scalar loop's values
// within its second rounding, for every code, group length and scale (a NaN bias included).
TEST(Kernels, CodeExpansionIsTheSameOnEveryPath) {
    if (kernels::bestIsa() == kernels::Isa::Scalar) GTEST_SKIP() << "no SIMD path on this CPU";
    std::vector<std::uint8_t> codes(128);
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = std::uint8_t(i * 37 + 11);
    codes[0] = 0x00;
    codes[1] = 0xFF;
    codes[2] = 0xF0;
    const struct {
        float scale, bias;
    } factors[] = {
        {1.0f, 0.0f}, {0.0123f, -0.37f}, {-3.5e-3f, 1e-8f}, {6.0e4f, -2.0e5f}, {1e-30f, std::nanf("")}};
    const auto simdExpand = [](int bits) {
        return bits == 4 ? kernels::detail::expandCodes4Avx2 : kernels::detail::expandCodes8Avx2;
    };
    for (const int bits : {4, 8})
        for (const int count : {16, 32, 64, 128})
            for (const auto& f : factors) {
                std::vector<float> scalar(static_cast<std::size_t>(count)),
                    simd(static_cast<std::size_t>(count), -1.0f);
                kernels::detail::expandCodesScalar(codes.data(), bits, f.scale, f.bias, count, scalar.data());
                simdExpand(bits)(codes.data(), f.scale, f.bias, count, simd.data());
                for (std::size_t i = 0; i < scalar.size(); ++i) {
                    if (std::isnan(f.bias)) {
                        EXPECT_TRUE(std::isnan(simd[i])) << i;
                        continue;
                    }
                    const float magnitude =
                        std::max(std::fabs(f.scale * float((1 << bits) - 1)), std::fabs(f.bias));
                    EXPECT_NEAR(simd[i], scalar[i], magnitude * 0x1p-23f)
                        << "bits " << bits << " count " << count << " scale " << f.scale << " element " << i;
                }
            }
    std::vector<float> first(16);
    kernels::detail::expandCodes4Avx2(codes.data(), 1.0f, 0.0f, 16, first.data());
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[2], 15.0f);
    EXPECT_EQ(first[3], 15.0f);
    EXPECT_EQ(first[4], 0.0f); // 0xF0: low nibble first
    EXPECT_EQ(first[5], 15.0f);
    kernels::detail::expandCodes8Avx2(codes.data(), 1.0f, 0.0f, 16, first.data());
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(first[1], 255.0f);
    EXPECT_EQ(first[2], 240.0f);
    EXPECT_EQ(first[3], float(std::uint8_t(3 * 37 + 11)));
}

TEST(Kernels, AffineCodesUnpackLowestBitsFirst) {
    // Word 0x76543210 holds the 4-bit codes 0..7 in order; with scale 1 and bias 0.5 the row is
    // 0.5, 1.5, ..., 7.5.
    const std::vector<std::uint32_t> codes = {0x76543210u, 0xFEDCBA98u};
    WeightMatrix w;
    w.format = WeightMatrix::Format::Affine;
    w.rows = 1;
    w.cols = 16;
    w.bits = 4;
    w.groupSize = 16;
    w.data = codes.data();
    w.scalesF32 = {1.0f};
    w.biasesF32 = {0.5f};
    std::vector<float> row(16);
    w.dequantizeRows(0, 1, row.data());
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(row[std::size_t(j)], float(j) + 0.5f) << j;
}
