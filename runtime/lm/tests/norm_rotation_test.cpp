// The norm and rotation steps: every SIMD path against the scalar twin, bit for bit, at lengths with
// every kind of tail and on values a row can hold (huge, tiny, infinite, NaN).
#include "NormRotation.h"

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

const float kExtremes[] = {0.0f,         -0.0f,   3e38f,  -3e38f,
                           1e-40f,       -1e-40f, 1e-20f, std::numeric_limits<float>::infinity(),
                           std::nanf("")};

// Mostly ordinary values, with an extreme one now and then when asked.
std::vector<float> values(std::size_t n, bool extremes, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 3.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = extremes && i % 5 == 2 ? kExtremes[(i / 5) % std::size(kExtremes)] : normal(rng);
    return v;
}

const int kLengths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 127, 128, 1024, 1027};

TEST(NormRotation, SimdPathsGiveTheScalarTwinsBits) {
    std::mt19937 rng(11);
    for (const bool extremes : {false, true})
        for (const int n : kLengths) {
            const std::vector<float> x = values(std::size_t(n), extremes, rng);
            const std::vector<float> weight = values(std::size_t(n), false, rng);
            const std::vector<float> cosines = values(std::size_t(n), false, rng);
            const std::vector<float> sines = values(std::size_t(n), false, rng);
            std::vector<float> scaled(x.size()), rotated = x;
            const double squares = kernels::sumOfSquares(x.data(), n, Isa::Scalar);
            kernels::scaleTimes(x.data(), 0.37f, weight.data(), n, scaled.data(), Isa::Scalar);
            // A head of n elements turns its first n / 2 pairs; an odd last element stays.
            kernels::rotateHalves(rotated.data(), n / 2, cosines.data(), sines.data(), Isa::Scalar);
            for (const Isa isa : simdPaths()) {
                SCOPED_TRACE(::testing::Message()
                             << "path " << int(isa) << " n " << n << " extremes " << extremes);
                EXPECT_TRUE(sameBits(kernels::sumOfSquares(x.data(), n, isa), squares));
                std::vector<float> inPlace = x, turned = x;
                kernels::scaleTimes(inPlace.data(), 0.37f, weight.data(), n, inPlace.data(), isa);
                kernels::rotateHalves(turned.data(), n / 2, cosines.data(), sines.data(), isa);
                for (int i = 0; i < n; ++i) {
                    ASSERT_TRUE(sameBits(inPlace[std::size_t(i)], scaled[std::size_t(i)])) << i;
                    ASSERT_TRUE(sameBits(turned[std::size_t(i)], rotated[std::size_t(i)])) << i;
                }
            }
        }
}

// The twin itself, against the sum and turn written out plainly.
TEST(NormRotation, ScalarTwinSumsAndTurnsAsWritten) {
    const float x[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
    EXPECT_EQ(kernels::sumOfSquares(x, 6, Isa::Scalar), 91.0);
    float head[] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float cosines[] = {0.0f, 1.0f}, sines[] = {1.0f, 0.0f};
    kernels::rotateHalves(head, 2, cosines, sines, Isa::Scalar);
    // Pair (0, 2) turns a quarter: (1, 0) → (0, 1); pair (1, 3) does not turn.
    EXPECT_EQ(head[0], 0.0f);
    EXPECT_EQ(head[2], 1.0f);
    EXPECT_EQ(head[1], 0.0f);
    EXPECT_EQ(head[3], 1.0f);
}

} // namespace
