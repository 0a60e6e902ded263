// The elementwise steps on e^x: every SIMD path against the scalar twin (the same bits, whatever the
// length and wherever an element sits, so that pieces of a row agree with the whole), and the twin's
// e^x against the double-precision one.
#include "Elementwise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "SimdPaths.h"

using namespace quorvel::lm;
using kernels::Isa;
using test::sameBits;
using test::simdPaths;

namespace {

// Distance in representable floats (both finite, same sign or zero).
std::int64_t ulps(float a, float b) {
    const auto key = [](float f) {
        const auto bits = std::int64_t(std::bit_cast<std::int32_t>(f));
        return bits < 0 ? -(bits & 0x7fffffff) : bits;
    };
    return std::abs(key(a) - key(b));
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// Where the exponential clamps, overflows or flushes, and what a row of activations may hold.
const float kExtremes[] = {0.0f,   -0.0f,   1e-30f, -1e-30f, 1.0f,   -1.0f,  50.0f,        -50.0f, 86.9f,
                           -86.9f, 87.1f,   -87.1f, 88.5f,   -88.5f, 88.72f, -88.72f,      88.8f,  -88.8f,
                           100.0f, -100.0f, 1e30f,  -1e30f,  kInf,   -kInf,  std::nanf("")};

std::vector<float> inputs(std::size_t n, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 6.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = i % 3 == 1 ? kExtremes[(i / 3) % std::size(kExtremes)] : normal(rng);
    return v;
}

using Kernel = void (*)(const float*, const float*, float*, std::size_t, Isa);
struct Step {
    const char* name;
    Kernel kernel;
};
const Step kSteps[] = {{"silu", [](const float* x, const float*, float* out, std::size_t n,
                                   Isa isa) { kernels::silu(x, out, n, isa); }},
                       {"siluTimes", kernels::siluTimes},
                       {"sigmoidTimes", kernels::sigmoidTimes}};

TEST(Elementwise, SimdPathsGiveTheScalarTwinsBitsAtEveryLengthAndInPlace) {
    std::mt19937 rng(7);
    const std::size_t lengths[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 128, 1024, 3077};
    for (const Step& step : kSteps)
        for (const std::size_t n : lengths) {
            const std::vector<float> x = inputs(n, rng), y = inputs(n, rng);
            std::vector<float> expected(n);
            step.kernel(x.data(), y.data(), expected.data(), n, Isa::Scalar);
            for (const Isa isa : simdPaths()) {
                std::vector<float> out(n), intoX = x, intoY = y;
                step.kernel(x.data(), y.data(), out.data(), n, isa);
                step.kernel(intoX.data(), y.data(), intoX.data(), n, isa);
                step.kernel(x.data(), intoY.data(), intoY.data(), n, isa);
                for (std::size_t i = 0; i < n; ++i) {
                    SCOPED_TRACE(::testing::Message() << step.name << " path " << int(isa) << " n " << n
                                                      << " i " << i << " x " << x[i] << " y " << y[i]);
                    ASSERT_TRUE(sameBits(out[i], expected[i])) << out[i] << " vs " << expected[i];
                    ASSERT_TRUE(sameBits(intoX[i], expected[i]));
                    ASSERT_TRUE(sameBits(intoY[i], expected[i]));
                }
            }
        }
}

TEST(Elementwise, ExponentialIsWithinTwoUlpsOverTheFloatRange) {
    for (float x = -86.63f; x <= 88.7f; x += 0.00731f) {
        const float exact = float(std::exp(double(x)));
        ASSERT_LE(ulps(quorvel::runtime::expTwin(x), exact), 2) << x;
    }
}

TEST(Elementwise, ExponentialEdges) {
    struct Case {
        float x, expected;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-0.0f, 1.0f},  {88.8f, kInf},  {1e30f, kInf},
                          {kInf, kInf}, {-87.5f, 0.0f}, {-1e30f, 0.0f}, {-kInf, 0.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(quorvel::runtime::expTwin(c.x), c.expected) << c.x;
    EXPECT_TRUE(std::isnan(quorvel::runtime::expTwin(std::nanf(""))));
    EXPECT_TRUE(std::isfinite(quorvel::runtime::expTwin(88.72f)));
}

// What the layers use them for, against double precision, and where the gate saturates.
TEST(Elementwise, GatesAgreeWithDoublePrecision) {
    struct Case {
        float x, y;
    };
    const Case cases[] = {{0.0f, 3.0f},   {1.5f, -2.0f}, {-1.5f, 2.0f},  {20.0f, 1.0f},
                          {-20.0f, 1.0f}, {80.0f, 1.0f}, {-80.0f, 1.0f}, {1e-20f, 1.0f}};
    for (const Case& c : cases) {
        const double sigmoid = 1.0 / (1.0 + std::exp(-double(c.x)));
        float silu = 0.0f, gated = 0.0f;
        kernels::siluTimes(&c.x, &c.y, &silu, 1, Isa::Scalar);
        kernels::sigmoidTimes(&c.x, &c.y, &gated, 1, Isa::Scalar);
        EXPECT_LE(ulps(silu, float(double(c.x) * sigmoid * c.y)), 4) << c.x;
        EXPECT_LE(ulps(gated, float(sigmoid * c.y)), 4) << c.x;
    }
    // Past e^88 the gate is shut or open: what is left is below the smallest normal float.
    for (const float x : {95.0f, -95.0f, 1e30f, -1e30f}) {
        const float one = 1.0f, open = x > 0 ? 1.0f : 0.0f;
        float silu = 0.0f, gated = 0.0f;
        kernels::siluTimes(&x, &one, &silu, 1, Isa::Scalar);
        kernels::sigmoidTimes(&x, &one, &gated, 1, Isa::Scalar);
        EXPECT_LT(std::fabs(gated - open), 1e-38f) << x;
        if (x < 0)
            EXPECT_LT(std::fabs(silu), 1e-37f) << x;
        else
            EXPECT_EQ(silu, x);
    }
    const float nan = std::nanf(""), one = 1.0f;
    float out = 0.0f;
    kernels::siluTimes(&nan, &one, &out, 1, Isa::Scalar);
    EXPECT_TRUE(std::isnan(out));
    kernels::sigmoidTimes(&nan, &one, &out, 1, Isa::Scalar);
    EXPECT_TRUE(std::isnan(out));
}

} // namespace
