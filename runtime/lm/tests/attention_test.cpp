// One token's attention against a double-precision reference, and the softmax's exponential against
// std::exp, on every path this CPU runs.
#include "Attention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quorvel/runtime/DType.h"

using namespace quorvel::lm;
using quorvel::runtime::floatToHalf;
using quorvel::runtime::halfToFloat;

namespace {

std::vector<kernels::Isa> pathsOfThisCpu() {
    std::vector<kernels::Isa> paths = {kernels::Isa::Scalar};
    if (kernels::bestIsa() != kernels::Isa::Scalar) paths.push_back(kernels::Isa::Avx2);
    if (kernels::bestIsa() == kernels::Isa::Avx512) paths.push_back(kernels::Isa::Avx512);
    return paths;
}

} // namespace

// One token's attention for a group of query heads against blocked keys and strided values, on every
// path, against a double-precision softmax-weighted sum of the keys and values as the cache rounds
// them to half precision. The unused tail of the last key block holds NaN: a path that let it into a
// score would spoil every output.
TEST(Attention, OneTokenMatchesTheNaiveSum) {
    struct Shape {
        int group, headDim, positions, stride;
    };
    // Head sizes with and without SIMD paths (and with several AVX-512 passes), groups odd and even,
    // positions in part, one and several key blocks, strided and packed value rows.
    const std::vector<Shape> shapes = {{1, 8, 1, 8},        {2, 24, 5, 40},    {3, 16, 37, 56},
                                       {2, 128, 300, 1024}, {1, 6, 9, 6},      {3, 48, 11, 48},
                                       {4, 64, 70, 64},     {1, 128, 2, 128},  {2, 32, 16, 32},
                                       {1, 16, 33, 20},     {2, 256, 20, 256}, {2, 80, 17, 80}};
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const auto& s : shapes) {
        std::vector<float> q(std::size_t(s.group) * s.headDim), keys(std::size_t(s.positions) * s.stride),
            values(keys.size());
        for (auto* v : {&q, &keys, &values})
            for (auto& e : *v)
                e = normal(rng);
        for (auto* v : {&keys, &values})
            for (auto& e : *v)
                e = halfToFloat(floatToHalf(e));
        const float scale = 1.0f / std::sqrt(float(s.headDim));
        std::vector<std::uint16_t> blocked(kernels::keyElements(s.positions, s.headDim),
                                           floatToHalf(std::nanf("")));
        std::vector<std::uint16_t> halfValues(values.size());
        for (int j = 0; j < s.positions; ++j) {
            kernels::storeKey(blocked.data(), s.headDim, j, keys.data() + std::size_t(j) * s.stride);
            kernels::storeValue(halfValues.data(), s.stride, j, values.data() + std::size_t(j) * s.stride);
        }
        std::vector<float> rows(std::size_t(s.positions) * s.headDim);
        kernels::unpackKeys(blocked.data(), s.headDim, s.positions, rows.data());
        for (int j = 0; j < s.positions; ++j)
            ASSERT_TRUE(std::equal(rows.begin() + std::ptrdiff_t(j) * s.headDim,
                                   rows.begin() + std::ptrdiff_t(j + 1) * s.headDim,
                                   keys.begin() + std::ptrdiff_t(j) * s.stride))
                << "dim " << s.headDim << " position " << j;
        const kernels::AttentionSpan cache{blocked.data(), halfValues.data(), std::size_t(s.stride),
                                           s.positions};
        for (auto isa : pathsOfThisCpu()) {
            std::vector<float> scores(std::size_t(s.group) * s.positions), out(q.size());
            kernels::attendOne(q.data(), s.group, s.headDim, cache, scale, scores.data(), out.data(), isa);
            for (int h = 0; h < s.group; ++h) {
                std::vector<double> weights(std::size_t(s.positions));
                double peak = -1e300, sum = 0;
                for (int j = 0; j < s.positions; ++j) {
                    double dot = 0;
                    for (int i = 0; i < s.headDim; ++i)
                        dot +=
                            double(q[std::size_t(h * s.headDim + i)]) * keys[std::size_t(j) * s.stride + i];
                    weights[std::size_t(j)] = dot * scale;
                    peak = std::max(peak, dot * scale);
                }
                for (auto& wj : weights)
                    sum += (wj = std::exp(wj - peak));
                for (int i = 0; i < s.headDim; ++i) {
                    double expected = 0;
                    for (int j = 0; j < s.positions; ++j)
                        expected += weights[std::size_t(j)] / sum * values[std::size_t(j) * s.stride + i];
                    EXPECT_NEAR(out[std::size_t(h * s.headDim + i)], expected, 1e-4)
                        << "group " << s.group << " dim " << s.headDim << " positions " << s.positions
                        << " isa " << int(isa) << " head " << h << " element " << i;
                }
            }
        }
    }
}

// The softmax's exponential on every path against std::exp over the range softmax feeds it (a score
// minus its row's peak), with the ends: e^0 exactly 1, underflow to 0 rather than garbage, NaN kept.
TEST(Attention, ExponentialMatchesStdExp) {
    std::vector<float> x;
    for (float v = -90.0f; v <= 1.0f; v += 0.0137f)
        x.push_back(v);
    for (const float v : {0.0f, -0.0f, -1e-8f, -0.3465736f, 0.3465736f, -87.0f, -87.33654f, -87.4f, -100.0f,
                          -1e30f, -std::numeric_limits<float>::infinity(), 20.0f, 88.0f})
        x.push_back(v);
    const auto paths = pathsOfThisCpu();
    for (auto isa : paths) {
        std::vector<float> out(x.size());
        if (isa == kernels::Isa::Scalar)
            std::transform(x.begin(), x.end(), out.begin(), kernels::detail::expScalar);
        else if (isa == kernels::Isa::Avx2)
            kernels::detail::expAvx2(x.data(), int(x.size()), out.data());
        else
            kernels::detail::expAvx512(x.data(), int(x.size()), out.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = x[i] < kernels::detail::kExpLowest ? 0.0 : std::exp(double(x[i]));
            EXPECT_NEAR(out[i], expected, expected * 1e-6) << "x " << x[i] << " isa " << int(isa);
        }
        EXPECT_EQ(out[x.size() - 13], 1.0f) << "isa " << int(isa);
        const float nan = std::nanf("");
        float nanOut = 0.0f;
        if (isa == kernels::Isa::Scalar)
            nanOut = kernels::detail::expScalar(nan);
        else if (isa == kernels::Isa::Avx2)
            kernels::detail::expAvx2(&nan, 1, &nanOut);
        else
            kernels::detail::expAvx512(&nan, 1, &nanOut);
        EXPECT_TRUE(std::isnan(nanOut)) << "isa " << int(isa);
    }
}

// Softmax rows of every length around the vector widths (the tails take other code) sum to one and
// match the double-precision softmax on every path.
TEST(Attention, SoftmaxRowsMatchDoublePrecision) {
    std::mt19937 rng(9);
    std::normal_distribution<float> normal(0.0f, 4.0f);
    for (const int positions : {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 364}) {
        std::vector<float> scores(std::size_t(2) * positions);
        for (auto& s : scores)
            s = normal(rng);
        for (auto isa : pathsOfThisCpu()) {
            auto rows = scores;
            kernels::softmaxRows(rows.data(), 2, positions, 0.125f, isa);
            for (int h = 0; h < 2; ++h) {
                const float* in = scores.data() + std::size_t(h) * positions;
                double peak = -1e300, sum = 0;
                for (int j = 0; j < positions; ++j)
                    peak = std::max(peak, 0.125 * in[j]);
                for (int j = 0; j < positions; ++j)
                    sum += std::exp(0.125 * in[j] - peak);
                for (int j = 0; j < positions; ++j)
                    EXPECT_NEAR(rows[std::size_t(h) * positions + j], std::exp(0.125 * in[j] - peak) / sum,
                                1e-6)
                        << "positions " << positions << " isa " << int(isa) << " row " << h << " j " << j;
            }
        }
    }
}
