// One token's attention against a double-precision reference, and the softmax's exponential against
// std::exp, on every path this CPU runs.
#include "Attention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/VectorExp.h"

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
            kernels::storeKey(blocked.data(), s.headDim, j, keys.data() + std::size_t(j) * s.stride,
                              kernels::bestIsa());
            kernels::storeValue(halfValues.data(), s.stride, j, values.data() + std::size_t(j) * s.stride,
                                kernels::bestIsa());
        }
        // The prompt pass's widened keys (dimension by dimension, rows a little longer than the positions)
        // and values.
        const std::size_t keyStride = std::size_t(s.positions) + 3;
        for (auto isa : pathsOfThisCpu()) {
            std::vector<float> byDimension(std::size_t(s.headDim) * keyStride, -1.0f);
            kernels::widenKeys(blocked.data(), s.headDim, s.positions, byDimension.data(), keyStride, isa);
            std::vector<float> rows(values.size());
            kernels::widenValues(halfValues.data(), s.stride, s.positions, rows.data(), isa);
            for (int j = 0; j < s.positions; ++j)
                for (int i = 0; i < s.headDim; ++i) {
                    ASSERT_EQ(byDimension[std::size_t(i) * keyStride + j],
                              keys[std::size_t(j) * s.stride + i])
                        << "dim " << s.headDim << " position " << j << " isa " << int(isa);
                    ASSERT_EQ(rows[std::size_t(j) * s.stride + i], values[std::size_t(j) * s.stride + i]);
                }
        }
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
    for (const float v : {0.0f, -0.0f, -1e-8f, -0.3465736f, 0.3465736f, -86.9f, -87.0f, -87.33654f, -87.4f,
                          -100.0f, -1e30f, -std::numeric_limits<float>::infinity(), 20.0f, 88.0f})
        x.push_back(v);
    const auto paths = pathsOfThisCpu();
    for (auto isa : paths) {
        std::vector<float> out(x.size());
        if (isa == kernels::Isa::Scalar)
            std::transform(x.begin(), x.end(), out.begin(), quorvel::runtime::expTwin);
        else if (isa == kernels::Isa::Avx2)
            kernels::detail::expAvx2(x.data(), int(x.size()), out.data());
        else
            kernels::detail::expAvx512(x.data(), int(x.size()), out.data());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = x[i] < quorvel::runtime::kExpFloor ? 0.0 : std::exp(double(x[i]));
            EXPECT_NEAR(out[i], expected, expected * 1e-6) << "x " << x[i] << " isa " << int(isa);
        }
        EXPECT_EQ(out[x.size() - 13], 1.0f) << "isa " << int(isa);
        const float nan = std::nanf("");
        float nanOut = 0.0f;
        if (isa == kernels::Isa::Scalar)
            nanOut = quorvel::runtime::expTwin(nan);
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

// The cache's F16C conversions against their scalar twins, bit for bit: every half widened, and
// floats narrowed at and around every rounding boundary (ties to even, the subnormal steps, the
// overflow threshold) and at random; in runs of every length around the vector width, for the tails.
TEST(Attention, HalfConversionsMatchTheScalarTwins) {
    if (kernels::bestIsa() == kernels::Isa::Scalar) GTEST_SKIP() << "no F16C on this CPU";
    const auto isNanHalf = [](std::uint16_t h) { return (h & 0x7c00) == 0x7c00 && (h & 0x3ff) != 0; };
    std::vector<std::uint16_t> halves;
    for (std::uint32_t h = 0; h < 0x10000; ++h)
        if (!isNanHalf(std::uint16_t(h))) halves.push_back(std::uint16_t(h));
    std::vector<float> floats;
    for (std::size_t i = 0; i + 1 < halves.size(); ++i) {
        const float a = halfToFloat(halves[i]), b = halfToFloat(halves[i + 1]);
        if (!std::isfinite(a) || !std::isfinite(b) || (halves[i] ^ halves[i + 1]) & 0x8000) continue;
        const float middle = a + (b - a) / 2; // exact: one more bit than a half has
        for (const float f : {a, middle, std::nextafter(middle, a), std::nextafter(middle, b)})
            floats.push_back(f);
    }
    for (const float f : {65504.0f, 65519.996f, 65520.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          1e-30f, std::numeric_limits<float>::denorm_min(), 2.9802322e-8f, 2.9802326e-8f})
        for (const float sign : {1.0f, -1.0f})
            floats.push_back(sign * f);
    std::mt19937 rng(11);
    for (int i = 0; i < 200000; ++i) {
        const float f = std::bit_cast<float>(std::uint32_t(rng()));
        if (!std::isnan(f)) floats.push_back(f);
    }

    std::vector<float> wideScalar(halves.size()), wide(halves.size());
    kernels::detail::widenScalar(halves.data(), halves.size(), wideScalar.data());
    std::vector<std::uint16_t> narrowScalar(floats.size()), narrow(floats.size());
    kernels::detail::narrowScalar(floats.data(), floats.size(), narrowScalar.data());
    for (const std::size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 64, 1000}) {
        for (std::size_t i = 0; i < halves.size(); i += length)
            kernels::detail::widenF16c(halves.data() + i, std::min(length, halves.size() - i),
                                       wide.data() + i);
        for (std::size_t i = 0; i < halves.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(wide[i]), std::bit_cast<std::uint32_t>(wideScalar[i]))
                << "half " << halves[i] << " length " << length;
        for (std::size_t i = 0; i < floats.size(); i += length)
            kernels::detail::narrowF16c(floats.data() + i, std::min(length, floats.size() - i),
                                        narrow.data() + i);
        for (std::size_t i = 0; i < floats.size(); ++i)
            ASSERT_EQ(narrow[i], narrowScalar[i]) << "float " << floats[i] << " length " << length;
    }
}

// The prompt pass's causal products on every path against the scalar twin, bit for bit (every output
// is the same chain of fused multiply-adds; == lets an added zero term turn -0 into +0), and the twin
// against a double-precision sum within the chain's rounding bound, n · 2^-24 · Σ|terms|. Shapes cover
// row blocks with a tail, head sizes off the vector width, groups, and position counts at and around
// the column steps. Keys, values and weights past the last row's positions are NaN, so a path that
// reads them spoils an output; scores and sums past what a path may write hold a marker.
TEST(Attention, StackedProductsMatchTheScalarTwin) {
    struct Case {
        int rows, headDim, group, firstVisible;
    };
    const Case cases[] = {{1, 128, 1, 1},     {6, 128, 2, 1},  {7, 128, 2, 16}, {13, 128, 4, 64},
                          {128, 128, 2, 300}, {128, 64, 8, 1}, {5, 20, 1, 17},  {12, 8, 3, 33},
                          {9, 1, 1, 15},      {32, 144, 4, 63}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float marker = 7.0f;
    std::mt19937 rng(17);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const Case& c : cases) {
        const int last = c.firstVisible + (c.rows - 1) / c.group; // the last row's positions
        const std::size_t keyStride = std::size_t(last) + 5, weightStride = std::size_t(last) + 3;
        const auto visible = [&](int r) { return c.firstVisible + r / c.group; };
        std::vector<float> queries(std::size_t(c.rows) * c.headDim);
        for (auto& x : queries)
            x = normal(rng);
        std::vector<float> keys(std::size_t(c.headDim) * keyStride, nan);
        for (int i = 0; i < c.headDim; ++i)
            for (int p = 0; p < last; ++p)
                keys[std::size_t(i) * keyStride + p] = normal(rng);
        std::vector<float> values(std::size_t(last + 2) * c.headDim, nan);
        for (std::size_t j = 0; j < std::size_t(last) * c.headDim; ++j)
            values[j] = normal(rng);
        std::vector<float> weights(std::size_t(c.rows) * weightStride, nan);
        for (int r = 0; r < c.rows; ++r)
            for (int p = 0; p < last; ++p)
                weights[std::size_t(r) * weightStride + p] = p < visible(r) ? uniform(rng) : 0.0f;

        std::vector<float> scoresTwin(std::size_t(c.rows) * weightStride, marker);
        std::vector<float> sumsTwin(std::size_t(c.rows + 1) * c.headDim, marker);
        kernels::detail::stackedScoresScalar(queries.data(), c.rows, c.headDim, keys.data(), keyStride,
                                             c.firstVisible, c.group, scoresTwin.data(), weightStride);
        kernels::detail::stackedSumsScalar(weights.data(), weightStride, c.rows, c.headDim, values.data(),
                                           c.firstVisible, c.group, sumsTwin.data());
        for (int r = 0; r < c.rows; ++r) {
            for (int p = 0; p < visible(r); ++p) {
                double exact = 0, size = 0;
                for (int i = 0; i < c.headDim; ++i) {
                    const double term = double(queries[std::size_t(r) * c.headDim + i]) *
                                        keys[std::size_t(i) * keyStride + p];
                    exact += term;
                    size += std::abs(term);
                }
                ASSERT_NEAR(scoresTwin[std::size_t(r) * weightStride + p], exact,
                            c.headDim * std::ldexp(size, -24) + 1e-30)
                    << "score row " << r << " position " << p;
            }
            for (int i = 0; i < c.headDim; ++i) {
                double exact = 0, size = 0;
                for (int p = 0; p < visible(r); ++p) {
                    const double term = double(weights[std::size_t(r) * weightStride + p]) *
                                        values[std::size_t(p) * c.headDim + i];
                    exact += term;
                    size += std::abs(term);
                }
                ASSERT_NEAR(sumsTwin[std::size_t(r) * c.headDim + i], exact,
                            visible(r) * std::ldexp(size, -24) + 1e-30)
                    << "sum row " << r << " column " << i;
            }
        }

        for (auto isa : pathsOfThisCpu()) {
            std::vector<float> scores(scoresTwin.size(), marker), sums(sumsTwin.size(), marker);
            kernels::stackedScores(queries.data(), c.rows, c.headDim, keys.data(), keyStride, c.firstVisible,
                                   c.group, scores.data(), weightStride, isa);
            kernels::stackedSums(weights.data(), weightStride, c.rows, c.headDim, values.data(),
                                 c.firstVisible, c.group, sums.data(), isa);
            for (int r = 0; r < c.rows; ++r) {
                for (int p = 0; p < visible(r); ++p)
                    ASSERT_EQ(scores[std::size_t(r) * weightStride + p],
                              scoresTwin[std::size_t(r) * weightStride + p])
                        << "rows " << c.rows << " head " << c.headDim << " isa " << int(isa) << " row " << r
                        << " position " << p;
                for (std::size_t p = std::size_t(last); p < weightStride; ++p)
                    ASSERT_EQ(scores[std::size_t(r) * weightStride + p], marker) << "written past row " << r;
                for (int i = 0; i < c.headDim; ++i)
                    ASSERT_EQ(sums[std::size_t(r) * c.headDim + i], sumsTwin[std::size_t(r) * c.headDim + i])
                        << "rows " << c.rows << " head " << c.headDim << " isa " << int(isa) << " row " << r
                        << " column " << i;
            }
            for (std::size_t j = std::size_t(c.rows) * c.headDim; j < sums.size(); ++j)
                ASSERT_EQ(sums[j], marker) << "sums written past the last row";
        }
    }
}
