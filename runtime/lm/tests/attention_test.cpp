// One token's attention against a double-precision reference, on every path this CPU runs.
#include "Attention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace quorvel::lm;

namespace {

std::vector<kernels::Isa> pathsOfThisCpu() {
    std::vector<kernels::Isa> paths = {kernels::Isa::Scalar};
    if (kernels::bestIsa() != kernels::Isa::Scalar) paths.push_back(kernels::Isa::Avx2);
    if (kernels::bestIsa() == kernels::Isa::Avx512) paths.push_back(kernels::Isa::Avx512);
    return paths;
}

} // namespace

// One token's attention for a group of query heads against blocked keys and strided values, on every
// path, against a double-precision softmax-weighted sum. The unused tail of the last key block holds
// NaN: a path that let it into a score would spoil every output.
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
        const float scale = 1.0f / std::sqrt(float(s.headDim));
        std::vector<float> blocked(kernels::keyFloats(s.positions, s.headDim), std::nanf(""));
        for (int j = 0; j < s.positions; ++j)
            kernels::storeKey(blocked.data(), s.headDim, j, keys.data() + std::size_t(j) * s.stride);
        std::vector<float> rows(std::size_t(s.positions) * s.headDim);
        kernels::unpackKeys(blocked.data(), s.headDim, s.positions, rows.data());
        for (int j = 0; j < s.positions; ++j)
            ASSERT_TRUE(std::equal(rows.begin() + std::ptrdiff_t(j) * s.headDim,
                                   rows.begin() + std::ptrdiff_t(j + 1) * s.headDim,
                                   keys.begin() + std::ptrdiff_t(j) * s.stride))
                << "dim " << s.headDim << " position " << j;
        const kernels::AttentionSpan cache{blocked.data(), values.data(), std::size_t(s.stride), s.positions};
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
