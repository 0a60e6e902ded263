// Products of packed matrices with several input rows: against the single-row products, bit for
// bit, where the rows are rounded as decode rounds them; and against the exact products within the
// rounding of two planes of codes, on every path this CPU runs, on odd shapes and row ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "KernelCases.h"
#include "PackedRows.h"
#include "ProductPieces.h"
#include "StagedInput.h"
#include "quorvel/runtime/ThreadPool.h"

using namespace quorvel::lm;
using namespace quorvel::lm::test;
using kernels::Isa;

namespace {

using F = WeightMatrix::Format;

// Whole and narrower last chunks (896, 1344, 1280, 1536 and 2304 columns: the last four end in eight
// blocks or fewer, which the AVX-512 path multiplies in half-width vectors), groups from one block to a
// whole chunk, 4-bit and 8-bit codes, bf16 and f32 scales; the top codes against inputs at the top
// of every plane are the largest joined sums there can be.
const std::vector<PackedCase> kCases = {
    {{F::Affine, 8, 1024, 4, 64, true}, false},   {{F::Affine, 12, 2048, 4, 128, false}, false},
    {{F::Affine, 4, 1024, 4, 1024, true}, false}, {{F::Affine, 12, 896, 4, 64, true}, false},
    {{F::Affine, 8, 1344, 8, 64, true}, false},   {{F::Affine, 8, 1024, 8, 128, false}, false},
    {{F::Affine, 8, 2304, 8, 256, false}, false}, {{F::Affine, 4, 1280, 4, 256, true}, false},
    {{F::Affine, 8, 1024, 8, 64, true}, true},    {{F::Affine, 8, 1344, 4, 64, true}, true},
    {{F::Affine, 8, 1536, 4, 64, true}, false},   {{F::Affine, 4, 1536, 8, 128, true}, true},
};

// `count` rows of x rounded for w in `form` on `isa`.
std::unique_ptr<kernels::PreparedRows> prepared(const WeightMatrix& w, const std::vector<float>& x, int count,
                                                kernels::Activations form, Isa isa) {
    auto rows = std::make_unique<kernels::PreparedRows>();
    rows->shape(w, count, form);
    kernels::prepareRows(w, x.data(), std::size_t(w.cols), 0, count, isa, *rows);
    return rows;
}

std::vector<float> product(const WeightMatrix& w, const kernels::PreparedRows& rows, Range range, Isa isa) {
    std::vector<float> y(std::size_t(rows.count) * std::size_t(range.r1 - range.r0), std::nanf(""));
    kernels::matMulRows(w, rows, y.data(), std::size_t(range.r1 - range.r0), range.r0, range.r1, isa);
    return y;
}

} // namespace

// One plane: each input row gets exactly the floats of the single-row product on its input as
// prepare() rounds it, whatever the number of rows: passes of every width the paths take (1 to 5
// rows at a time; 5, 7, 9 and 11 split into passes as even as the widths allow), a draft of sixteen
// in one block and one past it, and a prompt's blocks (30 rows of 2304 columns take four).
TEST(PackedRows, OnePlaneGivesEveryRowTheSingleRowProduct) {
    std::mt19937 rng(17);
    for (const PackedCase& p : kCases) {
        const Case& c = p.c;
        Storage storage;
        const WeightMatrix w = packedCopy(buildPlain(p, storage, rng));
        ASSERT_TRUE(kernels::takesRows(w)) << c.describe();
        for (const int count : {1, 2, 3, 4, 5, 7, 9, 11, 16, 17, 30}) {
            const std::vector<float> x = inputRows(p, count, rng);
            for (const Isa isa : pathsOfThisCpu()) {
                const auto rows = prepared(w, x, count, kernels::Activations::Int8, isa);
                for (const Range range : rangesOf(c.rows)) {
                    const std::vector<float> y = product(w, *rows, range, isa);
                    const int width = range.r1 - range.r0;
                    for (int t = 0; t < count; ++t) {
                        kernels::PreparedInput single;
                        kernels::prepare(w, x.data() + std::size_t(t) * c.cols, isa, single,
                                         kernels::Activations::Int8);
                        std::vector<float> expected(static_cast<std::size_t>(width));
                        kernels::matVecRows(w, single, expected.data(), range.r0, range.r1, isa);
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                               y.begin() + std::ptrdiff_t(t) * width))
                            << c.describe() << " rows " << count << " isa " << int(isa) << " range "
                            << range.r0 << ".." << range.r1 << " input row " << t;
                    }
                }
            }
        }
    }
}

// A draft checked in one pass decides as decoding it token by token: rows set from the inputs a
// decode step stages (norm folded in) give the floats the decode step's product gives them, for
// one row, a ragged few and a whole block of sixteen.
TEST(PackedRows, RowsSetFromStagedInputsGiveTheDecodeProducts) {
    std::mt19937 rng(19);
    for (const PackedCase& p : kCases) {
        const Case& c = p.c;
        if (p.topCodes) continue;
        Storage storage;
        const WeightMatrix w = packedCopy(buildPlain(p, storage, rng));
        for (const int count : {1, 5, 16}) {
            const std::vector<float> x = inputRows(p, count, rng);
            std::vector<float> norm(std::size_t(c.cols));
            for (auto& v : norm)
                v = 0.5f + float(rng() % 100) / 100.0f;
            for (const Isa isa : pathsOfThisCpu()) {
                if (isa == Isa::Scalar) continue; // decode stages no input on the scalar path
                std::vector<StagedInput> staged;
                std::vector<kernels::PreparedInput> singles(count);
                kernels::PreparedRows rows;
                rows.shape(w, count, kernels::Activations::Int8);
                for (int t = 0; t < count; ++t) {
                    staged.emplace_back(c.cols);
                    staged.back().reset();
                    staged.back().publish(x.data() + std::size_t(t) * c.cols, norm.data(), 0, c.cols, isa);
                    staged.back().use(w, staged.back().normScale(1e-6), singles[std::size_t(t)]);
                    kernels::setRow(w, t, singles[std::size_t(t)], rows);
                }
                const Range range{0, c.rows};
                const std::vector<float> y = product(w, rows, range, isa);
                for (int t = 0; t < count; ++t) {
                    std::vector<float> expected(std::size_t(c.rows));
                    kernels::matVecRows(w, singles[std::size_t(t)], expected.data(), 0, c.rows, isa);
                    EXPECT_TRUE(
                        std::equal(expected.begin(), expected.end(), y.begin() + std::ptrdiff_t(t) * c.rows))
                        << c.describe() << " rows " << count << " isa " << int(isa) << " input row " << t;
                }
            }
        }
    }
}

// Three planes: the scalar twin within the rounding bound of the joined codes' unit (254² times
// finer than one plane's step), every SIMD path with the twin's sums; and the error far below what
// one plane leaves, so that a plane lost or misplaced shows. Three planes pass one input row at a
// time; 20 rows exceed a draft's one block and split into the cache-sized blocks of a prompt.
TEST(PackedRows, ThreePlanesStayWithinTheirRoundingBound) {
    std::mt19937 rng(23);
    for (const PackedCase& p : kCases) {
        const Case& c = p.c;
        Storage storage;
        const WeightMatrix w = packedCopy(buildPlain(p, storage, rng));
        for (const int count : {1, 7, 20}) {
            const std::vector<float> x = inputRows(p, count, rng);
            const auto triples = prepared(w, x, count, kernels::Activations::Int8Triple, Isa::Scalar);
            const Range all{0, c.rows};
            const std::vector<float> twin = product(w, *triples, all, Isa::Scalar);
            const std::vector<float> coarse =
                product(w, *prepared(w, x, count, kernels::Activations::Int8, Isa::Scalar), all, Isa::Scalar);
            std::vector<float> dense(std::size_t(c.rows) * c.cols);
            w.dequantizeRows(0, c.rows, dense.data());
            double tripleError = 0, singleError = 0;
            for (int t = 0; t < count; ++t) {
                const std::vector<float> row(x.begin() + std::ptrdiff_t(t) * c.cols,
                                             x.begin() + std::ptrdiff_t(t + 1) * c.cols);
                const std::vector<float> y(twin.begin() + std::ptrdiff_t(t) * c.rows,
                                           twin.begin() + std::ptrdiff_t(t + 1) * c.rows);
                expectWithinRoundingBound(w, row, triples->stepsOf(t), y,
                                          c.describe() + " rows " + std::to_string(count) + " input row " +
                                              std::to_string(t),
                                          BiasSums::Exact);
                for (int r = 0; r < c.rows; ++r) {
                    double exact = 0;
                    for (int j = 0; j < c.cols; ++j)
                        exact += double(dense[std::size_t(r) * c.cols + j]) * row[std::size_t(j)];
                    tripleError = std::max(tripleError, std::fabs(y[std::size_t(r)] - exact));
                    singleError =
                        std::max(singleError, std::fabs(coarse[std::size_t(t * c.rows + r)] - exact));
                }
            }
            if (!p.topCodes) {
                EXPECT_LT(tripleError, singleError / 1000) << c.describe() << " rows " << count;
            }

            for (const Isa isa : pathsOfThisCpu()) {
                const auto in = prepared(w, x, count, kernels::Activations::Int8Triple, isa);
                for (const Range range : rangesOf(c.rows)) {
                    const std::vector<float> y = product(w, *in, range, isa);
                    const int width = range.r1 - range.r0;
                    for (int t = 0; t < count; ++t)
                        for (int r = range.r0; r < range.r1; ++r) {
                            const float expected = twin[std::size_t(t * c.rows + r)];
                            EXPECT_NEAR(y[std::size_t(t * width + r - range.r0)], expected,
                                        1e-4 * (1 + std::fabs(expected)))
                                << c.describe() << " rows " << count << " isa " << int(isa) << " range "
                                << range.r0 << ".." << range.r1 << " input row " << t << " row " << r;
                        }
                }
            }
        }
    }
}

// Rounding to three planes gives the same bytes and units on both paths, on the awkward values too;
// its high plane is one plane's rounding, and every finite element comes back within a unit:
// unit · (254² · high + 254 · middle + low).
TEST(PackedRows, SplitRoundingIsTheSameOnEveryPath) {
    if (kernels::bestIsa() == Isa::Scalar) GTEST_SKIP() << "no SIMD path on this CPU";
    const std::vector<float> x = awkwardInput();
    const int n = int(x.size()), blocks = n / kernels::kInt8Block;
    using Planes = std::vector<std::vector<std::int8_t>>;
    const auto split = [&](auto fn, std::vector<float>& units) {
        Planes planes(kernels::detail::kPlanes, std::vector<std::int8_t>(std::size_t(n)));
        std::int8_t* const at[kernels::detail::kPlanes] = {planes[0].data(), planes[1].data(),
                                                           planes[2].data()};
        units.resize(std::size_t(blocks));
        fn(x.data(), blocks, units.data(), at);
        return planes;
    };
    std::vector<float> unitsScalar, unitsSimd, steps(static_cast<std::size_t>(blocks));
    const Planes scalar = split(kernels::detail::splitBlocksScalar, unitsScalar);
    const Planes simd = split(kernels::detail::splitBlocksAvx2, unitsSimd);
    EXPECT_EQ(simd, scalar);
    std::vector<std::int8_t> single(static_cast<std::size_t>(n));
    kernels::detail::quantizeBlocksScalar(x.data(), blocks, steps.data(), single.data());
    EXPECT_EQ(scalar[0], single);
    for (int b = 0; b < blocks; ++b) {
        const float unit = unitsScalar[std::size_t(b)];
        EXPECT_TRUE(unitsSimd[std::size_t(b)] == unit ||
                    (std::isnan(unitsSimd[std::size_t(b)]) && std::isnan(unit)))
            << "block " << b;
        if (b == 1 || b == 2 || b == 4) continue; // a NaN, an infinity, an overflowing inverse step
        for (int j = b * kernels::kInt8Block; j < (b + 1) * kernels::kInt8Block; ++j) {
            const std::size_t i = std::size_t(j);
            const double back =
                double(unit) * (254.0 * 254.0 * scalar[0][i] + 254.0 * scalar[1][i] + scalar[2][i]);
            EXPECT_LE(std::fabs(back - x[i]), unit + 1e-30) << "element " << j;
        }
    }
    // −2.5 is −3 + 127/254, and a NaN −127 with nothing left.
    for (int p = 0; p < kernels::detail::kPlanes; ++p) {
        EXPECT_EQ(scalar[std::size_t(p)][23], (std::array<int, 3>{-3, 127, 0})[std::size_t(p)]);
        EXPECT_EQ(scalar[std::size_t(p)][64 + 5], p == 0 ? -127 : 0);
        EXPECT_EQ(scalar[std::size_t(p)][21], 0); // negative zero
    }
}

// A product of several matrices shared out among a pool's threads in pieces of tiles (the matrices'
// tiles counted through all of them, pieces crossing from one matrix into the next, the last ones
// smaller): every row of every matrix exactly as one call over the whole matrix gives it, whether one
// thread or several run the pieces, and nothing written past the outputs.
TEST(PackedRows, ProductPiecesGiveTheWholeProducts) {
    std::mt19937 rng(29);
    // 16, 12 and 8 tiles of 1024 columns against 64 input rows: pieces of at least 8 tiles, so that
    // two of them straddle the matrices' bounds.
    const std::array<PackedCase, 3> cases = {PackedCase{{F::Affine, 64, 1024, 4, 64, true}, false},
                                             PackedCase{{F::Affine, 48, 1024, 4, 64, true}, false},
                                             PackedCase{{F::Affine, 32, 1024, 4, 64, true}, false}};
    std::array<Storage, 3> storage;
    std::array<WeightMatrix, 3> ws;
    for (std::size_t i = 0; i < ws.size(); ++i)
        ws[i] = packedCopy(buildPlain(cases[i], storage[i], rng));
    constexpr int kRows = 64;
    const std::vector<float> x = inputRows(cases[0], kRows, rng);
    for (const Isa isa : pathsOfThisCpu()) {
        const auto rows = prepared(ws[0], x, kRows, kernels::Activations::Int8, isa);
        std::array<std::vector<float>, 3> whole;
        for (std::size_t i = 0; i < ws.size(); ++i)
            whole[i] = product(ws[i], *rows, {0, ws[i].rows}, isa);
        for (const int threads : {1, 3}) {
            quorvel::runtime::ThreadPool pool(threads);
            std::array<std::vector<float>, 3> shared;
            for (std::size_t i = 0; i < ws.size(); ++i)
                shared[i].assign(std::size_t(kRows) * std::size_t(ws[i].rows) + 1, std::nanf(""));
            ProductPieces pieces({&ws[0], &ws[1], &ws[2]}, kRows, pool.size());
            pool.parallelRegion([&](int) {
                pieces.run(*rows, {shared[0].data(), shared[1].data(), shared[2].data()}, isa);
            });
            for (std::size_t i = 0; i < ws.size(); ++i) {
                EXPECT_TRUE(std::isnan(shared[i].back())) << "matrix " << i;
                shared[i].pop_back();
                EXPECT_TRUE(std::equal(whole[i].begin(), whole[i].end(), shared[i].begin(), shared[i].end()))
                    << "matrix " << i << " isa " << int(isa) << " threads " << threads;
            }
        }
    }
}
