#pragma once
// Random weight matrices of any format and shape for the kernels' tests, and the paths this CPU
// runs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kernels.h"
#include "SimdPaths.h"

namespace quorvel::lm::test {

struct Case {
    WeightMatrix::Format format;
    int rows, cols, bits, groupSize;
    bool bf16Scales;
    std::string describe() const {
        return "format " + std::to_string(int(format)) + " " + std::to_string(rows) + "x" +
               std::to_string(cols) + " bits " + std::to_string(bits) + " group " + std::to_string(groupSize);
    }
};

// What a built matrix points into.
struct Storage {
    std::vector<float> f32;
    std::vector<std::uint16_t> halves;
    std::vector<std::uint32_t> codes;
    std::vector<std::uint16_t> scales, biases;
};

inline WeightMatrix build(const Case& c, Storage& s, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    WeightMatrix w;
    w.format = c.format;
    w.rows = c.rows;
    w.cols = c.cols;
    const std::size_t n = std::size_t(c.rows) * c.cols;
    switch (c.format) {
    case WeightMatrix::Format::F32:
        for (std::size_t i = 0; i < n; ++i)
            s.f32.push_back(normal(rng));
        w.data = s.f32.data();
        break;
    case WeightMatrix::Format::F16:
    case WeightMatrix::Format::BF16:
        for (std::size_t i = 0; i < n; ++i)
            s.halves.push_back(c.format == WeightMatrix::Format::F16 ? runtime::floatToHalf(normal(rng))
                                                                     : runtime::floatToBf16(normal(rng)));
        w.data = s.halves.data();
        break;
    case WeightMatrix::Format::Affine: {
        w.bits = c.bits;
        w.groupSize = c.groupSize;
        std::uniform_int_distribution<std::uint32_t> word;
        s.codes.resize(n * c.bits / 32);
        for (auto& code : s.codes)
            code = word(rng);
        const std::size_t groups = n / c.groupSize;
        for (std::size_t g = 0; g < groups; ++g) {
            const float scale = 0.01f + std::fabs(normal(rng)) * 0.1f, bias = normal(rng);
            if (c.bf16Scales) {
                s.scales.push_back(runtime::floatToBf16(scale));
                s.biases.push_back(runtime::floatToBf16(bias));
            } else {
                w.scalesF32.push_back(scale);
                w.biasesF32.push_back(bias);
            }
        }
        if (c.bf16Scales) {
            w.scalesBf16 = s.scales.data();
            w.biasesBf16 = s.biases.data();
        }
        w.data = s.codes.data();
        break;
    }
    }
    return w;
}

// A packed copy of `plain`, in heap memory of exactly its size (zeroed, as pack() asks), so that the
// sanitizer build sees a kernel read past the last row's codes.
inline WeightMatrix packedCopy(const WeightMatrix& plain) {
    WeightMatrix packed = plain;
    const std::size_t size = plain.packedBytes();
    packed.pack(
        std::shared_ptr<std::uint8_t>(new (std::align_val_t(64)) std::uint8_t[size](),
                                      [](std::uint8_t* p) { operator delete[](p, std::align_val_t(64)); }));
    return packed;
}

// What the bias term of a product on rounded input multiplies: the input's own sums (three planes,
// which stand for it to float rounding) or the rounded input's (one plane).
enum class BiasSums { Exact, Rounded };

// Each row of `y` (all rows of w) against the exact product with x: within the rounding bound of
// int8 input whose block b has the code unit `steps[b]`, or within float error when `steps` is null.
// Each element then errs by at most half a unit, and a row by at most Σ |w| · unit / 2; with exact
// sums for the bias term only the codes' term sees the rounding, Σ |scale| · q · unit / 2.
inline void expectWithinRoundingBound(const WeightMatrix& w, const std::vector<float>& x, const float* steps,
                                      const std::vector<float>& y, const std::string& what, BiasSums sums) {
    std::vector<float> dense(std::size_t(w.rows) * w.cols);
    w.dequantizeRows(0, w.rows, dense.data());
    for (int r = 0; r < w.rows; ++r) {
        double exact = 0, bound = 0;
        for (int j = 0; j < w.cols; ++j)
            exact += double(dense[std::size_t(r) * w.cols + j]) * x[std::size_t(j)];
        for (int j = 0; steps && j < w.cols; ++j) {
            const int g = j / w.groupSize;
            const double weight = dense[std::size_t(r) * w.cols + j];
            // The code back from its dequantised value: (w − bias) / scale, exact up to float error.
            const double coded =
                std::fabs(w.scale(r, g)) * std::round((weight - w.bias(r, g)) / w.scale(r, g));
            bound +=
                (sums == BiasSums::Exact ? coded : std::fabs(weight)) * steps[j / kernels::kInt8Block] / 2;
        }
        EXPECT_NEAR(y[std::size_t(r)], exact, bound + 1e-4 * (1 + std::fabs(exact))) << what << " row " << r;
    }
}

// Each row of `y` (all rows of w) against the dequantised weights times the input `in` rounds x to:
// its codes (element order) times their block's step. Rounding changes what is multiplied, never how:
// the bias term too meets the rounded input, or each element's rounding error would be weighted by
// scale · code alone, not by its weight.
inline void expectProductOfRoundedInput(const WeightMatrix& w, const kernels::PreparedInput& in,
                                        const std::vector<float>& y, const std::string& what) {
    std::vector<float> dense(std::size_t(w.rows) * w.cols);
    w.dequantizeRows(0, w.rows, dense.data());
    for (int r = 0; r < w.rows; ++r) {
        double rounded = 0, magnitude = 0;
        for (int j = 0; j < w.cols; ++j) {
            const double term = double(dense[std::size_t(r) * w.cols + j]) * in.quantized[std::size_t(j)] *
                                in.blockScales[std::size_t(j / kernels::kInt8Block)];
            rounded += term;
            magnitude += std::fabs(term);
        }
        EXPECT_NEAR(y[std::size_t(r)], rounded, 1e-5 * (1 + magnitude)) << what << " row " << r;
    }
}

// A packed matrix's case; with top codes every code is 2^bits − 1 and every input element positive
// and alike, the largest sums there can be.
struct PackedCase {
    Case c;
    bool topCodes;
};

// The matrix of a packed case, before packing.
inline WeightMatrix buildPlain(const PackedCase& p, Storage& s, std::mt19937& rng) {
    const WeightMatrix w = build(p.c, s, rng);
    if (p.topCodes) std::fill(s.codes.begin(), s.codes.end(), 0xFFFFFFFFu);
    return w;
}

// `count` input rows for a packed case: normal with a few large elements, or all alike.
inline std::vector<float> inputRows(const PackedCase& p, int count, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> x(std::size_t(count) * std::size_t(p.c.cols));
    for (std::size_t j = 0; j < x.size(); ++j)
        x[j] = p.topCodes ? 0.75f : normal(rng) * (j % 13 == 0 ? 6.0f : 1.0f);
    return x;
}

struct Range {
    int r0, r1;
};
// Rows as the thread pool hands them out: the whole matrix, ranges that start and end inside
// tiles, a single row.
inline std::vector<Range> rangesOf(int rows) {
    return {{0, rows}, {1, rows - 2}, {3, std::min(rows, 7)}, {rows - 1, rows}};
}

// Six blocks of input with the values rounding finds awkward: block 0 has exact halves of its step
// (127 / 127 = 1) and negative zero, block 1 a NaN, block 2 an infinity, block 3 only zeros, block
// 4 denormals (whose inverse step overflows).
inline std::vector<float> awkwardInput() {
    std::vector<float> x(6 * kernels::kInt8Block);
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (auto& v : x)
        v = normal(rng);
    x[0] = 127.0f;
    for (int j = 1; j < 20; ++j)
        x[std::size_t(j)] = float(j % 7) - 3.5f + (j % 2 ? 0.0f : 1.0f);
    x[21] = -0.0f;
    x[22] = 0.49999997f;
    x[23] = -2.5f;
    x[64 + 5] = std::nanf("");
    x[128 + 9] = std::numeric_limits<float>::infinity();
    for (int j = 192; j < 256; ++j)
        x[std::size_t(j)] = 0.0f;
    for (int j = 256; j < 320; ++j)
        x[std::size_t(j)] = float(j - 288) * 1e-42f;
    return x;
}

inline std::vector<kernels::Isa> pathsOfThisCpu() {
    return levelsOfThisCpu();
}

} // namespace quorvel::lm::test
