// A decode step's int8 input rounded block by block as the step before finishes it (StagedInput)
// against what prepare() makes of the whole vector for a packed matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "Kernels.h"
#include "LayerOps.h"
#include "SimdPaths.h"
#include "StagedInput.h"

using namespace quorvel::lm;
using kernels::Isa;

namespace {

constexpr int kCols = 2048;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A packed 4-bit matrix of kCols columns; its codes do not matter here, only its layout.
struct Packed {
    std::vector<std::uint32_t> codes;
    std::vector<std::uint16_t> values;
    WeightMatrix w;
    explicit Packed(int groupSize)
        : codes(4 * kCols / 8, 0x12345678u), values(4 * kCols / groupSize, 0x3F80) {
        w.format = WeightMatrix::Format::Affine;
        w.rows = 4;
        w.cols = kCols;
        w.bits = 4;
        w.groupSize = groupSize;
        w.data = codes.data();
        w.scalesBf16 = values.data();
        w.biasesBf16 = values.data();
        w.pack();
    }
};

// Element j of the vector, and of a norm weight, for each kind of awkward input.
struct Kind {
    const char* name;
    float (*x)(int j);
    float (*weight)(int j); // null: no norm
};

float normal(int j) {
    return std::sin(float(j) * 0.37f) * 2.0f + (j % 13 == 0 ? 7.0f : 0.0f);
}
float signedWeight(int j) {
    return (j % 3 == 0 ? -1.0f : 1.0f) * (0.25f + float(j % 7) * 0.3f);
}

const Kind kKinds[] = {
    {"plain", normal, nullptr},
    {"normed", normal, signedWeight},
    {"zeros, negative zeros", [](int j) { return j < 512    ? 0.0f
                                                 : j < 1024 ? -0.0f
                                                            : normal(j); },
     signedWeight},
    {"a NaN and an infinity", [](int j) { return j == 70    ? kNan
                                                 : j == 700 ? kInf
                                                            : normal(j); },
     signedWeight},
    {"a NaN, unnormed", [](int j) { return j == 70 ? kNan : normal(j); }, nullptr},
    {"large", [](int j) { return normal(j) * 1e30f; }, signedWeight},
    {"small", [](int j) { return normal(j) * 1e-30f; }, signedWeight},
    {"denormal", [](int j) { return float(j % 64 - 32) * 1e-42f; }, nullptr},
    {"weights with zeros", normal, [](int j) { return j % 5 == 0 ? 0.0f : -2.0f; }},
};

bool same(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

std::vector<Isa> isas() {
    return kernels::bestIsa() == Isa::Scalar ? std::vector<Isa>{Isa::Scalar}
                                             : std::vector<Isa>{Isa::Scalar, Isa::Avx2};
}

// Publishes x in the pieces of sixteen elements decode items write, last piece first.
void publishInPieces(StagedInput& staged, const std::vector<float>& x, const float* weight, Isa isa) {
    staged.reset();
    for (int r = kCols - 16; r >= 0; r -= 16)
        staged.publish(x.data(), weight, r, r + 16, isa);
}

} // namespace

// Without the norm's factor the staged codes and steps are exactly those prepare() gives x⊙w, and
// the group sums agree to float rounding (they are added in another order).
TEST(StagedInput, MatchesPrepareOfTheWeightedInput) {
    for (const int groupSize : {64, 128, 1024}) {
        const Packed packed(groupSize);
        ASSERT_TRUE(packed.w.packed);
        for (const Kind& kind : kKinds)
            for (const Isa isa : isas()) {
                std::vector<float> x(kCols), weight(kCols), weighted(kCols);
                for (int j = 0; j < kCols; ++j) {
                    x[std::size_t(j)] = kind.x(j);
                    weight[std::size_t(j)] = kind.weight ? kind.weight(j) : 1.0f;
                    weighted[std::size_t(j)] =
                        kind.weight ? x[std::size_t(j)] * weight[std::size_t(j)] : x[std::size_t(j)];
                }
                StagedInput staged(kCols);
                publishInPieces(staged, x, kind.weight ? weight.data() : nullptr, isa);
                kernels::PreparedInput in, reference;
                staged.use(packed.w, 1.0, in);
                kernels::prepare(packed.w, weighted.data(), isa, reference, kernels::Activations::Int8);
                const std::string where = std::string(kind.name) + ", group " + std::to_string(groupSize) +
                                          ", isa " + std::to_string(int(isa));
                ASSERT_TRUE(in.int8 && in.chunked && reference.chunked) << where;
                EXPECT_EQ(std::memcmp(in.codes(), reference.codes(), kCols), 0) << where;
                ASSERT_EQ(in.blockScales.size(), reference.blockScales.size()) << where;
                for (std::size_t b = 0; b < in.blockScales.size(); ++b)
                    EXPECT_TRUE(same(in.blockScales[b], reference.blockScales[b]))
                        << where << " block " << b << ": " << in.blockScales[b] << " vs "
                        << reference.blockScales[b];
                ASSERT_EQ(in.groupSums.size(), reference.groupSums.size()) << where;
                for (std::size_t g = 0; g < in.groupSums.size(); ++g) {
                    const float expected = reference.groupSums[g];
                    if (g >= std::size_t(kCols / groupSize) || std::isnan(expected) || std::isinf(expected)) {
                        EXPECT_TRUE(same(in.groupSums[g], expected)) << where << " group " << g;
                        continue;
                    }
                    float magnitude = 0.0f;
                    for (int j = 0; j < groupSize; ++j)
                        magnitude += std::fabs(weighted[std::size_t(int(g) * groupSize + j)]);
                    EXPECT_NEAR(in.groupSums[g], expected, 1e-5f * magnitude) << where << " group " << g;
                }
            }
    }
}

// With the norm's factor from the staged sums of squares: what the per-thread path gives the
// normed vector, up to the rounding of the norm's own products (a code off by one at most).
TEST(StagedInput, NormedMatchesNormThenPrepare) {
    const Packed packed(64);
    constexpr double eps = 1e-6;
    for (const Kind& kind : kKinds) {
        if (!kind.weight) continue;
        std::vector<float> x(kCols), weight(kCols), normed(kCols);
        for (int j = 0; j < kCols; ++j) {
            x[std::size_t(j)] = kind.x(j);
            weight[std::size_t(j)] = kind.weight(j);
        }
        if (std::any_of(x.begin(), x.end(), [](float v) { return !std::isfinite(v); })) continue;
        ops::rmsNorm(x.data(), weight.data(), kCols, eps, normed.data());
        StagedInput staged(kCols);
        publishInPieces(staged, x, weight.data(), kernels::bestIsa());
        kernels::PreparedInput in, reference;
        staged.use(packed.w, staged.normScale(eps), in);
        kernels::prepare(packed.w, normed.data(), kernels::bestIsa(), reference, kernels::Activations::Int8);
        for (int j = 0; j < kCols; ++j)
            EXPECT_LE(std::abs(in.codes()[j] - reference.codes()[j]), 1) << kind.name << " element " << j;
        for (std::size_t b = 0; b < in.blockScales.size(); ++b)
            EXPECT_NEAR(in.blockScales[b], reference.blockScales[b], 1e-5f * reference.blockScales[b])
                << kind.name;
        for (std::size_t g = 0; g < in.groupSums.size(); ++g)
            EXPECT_NEAR(in.groupSums[g], reference.groupSums[g], 1e-3f) << kind.name << " group " << g;
    }
}

// However the items split a vector and in whatever order they finish, the same bytes and sums:
// decode gives the same logits on any number of threads.
TEST(StagedInput, PieceOrderDoesNotMatter) {
    const Packed packed(128);
    std::vector<float> x(kCols), weight(kCols);
    for (int j = 0; j < kCols; ++j) {
        x[std::size_t(j)] = normal(j);
        weight[std::size_t(j)] = signedWeight(j);
    }
    StagedInput inPieces(kCols), whole(kCols);
    publishInPieces(inPieces, x, weight.data(), kernels::bestIsa());
    whole.reset();
    whole.publish(x.data(), weight.data(), 0, kCols, kernels::bestIsa());
    EXPECT_EQ(inPieces.normScale(1e-6), whole.normScale(1e-6));
    kernels::PreparedInput a, b;
    inPieces.use(packed.w, 0.5, a);
    whole.use(packed.w, 0.5, b);
    EXPECT_EQ(std::memcmp(a.codes(), b.codes(), kCols), 0);
    EXPECT_EQ(a.blockScales, b.blockScales);
    EXPECT_EQ(a.groupSums, b.groupSums);
}

// Every packed kernel reads the staged codes where they lie (the per-thread copy stays empty): the
// products equal those on the input prepare() makes of the same vector.
TEST(StagedInput, PackedKernelsReadTheSharedCodes) {
    std::vector<Isa> paths = test::levelsOfThisCpu();
    paths.erase(paths.begin()); // the scalar path reads codes in element order, which staging does not keep
    if (paths.empty()) GTEST_SKIP() << "no SIMD path on this CPU";
    const Packed packed(64);
    std::vector<float> x(kCols);
    for (int j = 0; j < kCols; ++j)
        x[std::size_t(j)] = normal(j);
    for (const Isa isa : paths) {
        StagedInput staged(kCols);
        publishInPieces(staged, x, nullptr, isa);
        kernels::PreparedInput in, reference;
        staged.use(packed.w, 1.0, in);
        EXPECT_TRUE(in.interleaved.empty());
        kernels::prepare(packed.w, x.data(), isa, reference, kernels::Activations::Int8);
        std::vector<float> y(4), expected(4);
        kernels::matVecRows(packed.w, in, y.data(), 0, 4, isa);
        kernels::matVecRows(packed.w, reference, expected.data(), 0, 4, isa);
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(y[std::size_t(r)], expected[std::size_t(r)],
                        1e-4f * (1 + std::fabs(expected[std::size_t(r)])))
                << "isa " << int(isa) << " row " << r;
    }
}
