// The int8 matrix product: every kernel equals the scalar one exactly, on odd shapes, and the
// quantised product stays close to the float product.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "AsrTestSupport.h"
#include "Int8Matrix.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {
namespace {

using test::randomValues;

struct Case {
    int rows, out, in;
};

// The last two give three threads several runs of row blocks across several panels.
const Case kCases[] = {{1, 1, 1},      {5, 7, 11},    {13, 64, 3},   {6, 65, 17}, {7, 130, 33},
                       {19, 200, 257}, {2, 64, 1024}, {61, 130, 40}, {125, 64, 9}};

TEST(Int8Matrix, KernelsAgreeExactly) {
    if (!Int8Matrix::runs(Int8Kernel::Avx2))
        GTEST_SKIP() << "no vector int8 kernel on this CPU to compare with the scalar one";
    std::mt19937 rng(7);
    runtime::ThreadPool pool(3);
    for (const Case& c : kCases) {
        const auto w = randomValues(std::size_t(c.out) * std::size_t(c.in), rng, 0.3f);
        const auto x = randomValues(std::size_t(c.rows) * std::size_t(c.in), rng, 2.0f);
        const auto bias = randomValues(std::size_t(c.out), rng, 0.1f);
        const Int8Matrix m = Int8Matrix::quantise(w.data(), c.out, c.in);
        std::vector<float> reference(std::size_t(c.rows) * std::size_t(c.out));
        m.multiplyWith(Int8Kernel::Scalar, x.data(), c.rows, reference.data(), bias.data(), nullptr);
        for (const Int8Kernel kernel : {Int8Kernel::Avx2, Int8Kernel::AvxVnni, Int8Kernel::Avx512Vnni}) {
            if (!Int8Matrix::runs(kernel)) continue;
            // Split by the pool, and by a crew of its threads.
            for (const bool crewed : {false, true}) {
                std::vector<float> y(reference.size(), NAN);
                const auto multiply = [&](Workers workers) {
                    m.multiplyWith(kernel, x.data(), c.rows, y.data(), bias.data(), workers);
                };
                if (crewed)
                    Crew::run(&pool, [&](Crew& crew) { multiply(crew); });
                else
                    multiply(&pool);
                EXPECT_EQ(y, reference) << "kernel " << int(kernel) << (crewed ? " on a crew" : "")
                                        << " rows " << c.rows << " out " << c.out << " in " << c.in;
            }
        }
    }
}

TEST(Int8Matrix, CloseToTheFloatProduct) {
    std::mt19937 rng(11);
    for (const Case& c : kCases) {
        const auto w = randomValues(std::size_t(c.out) * std::size_t(c.in), rng, 0.3f);
        const auto x = randomValues(std::size_t(c.rows) * std::size_t(c.in), rng, 1.0f);
        const Int8Matrix m = Int8Matrix::quantise(w.data(), c.out, c.in);
        std::vector<float> y(std::size_t(c.rows) * std::size_t(c.out));
        m.multiply(x.data(), c.rows, y.data(), nullptr, nullptr);
        double err = 0, signal = 0;
        for (int r = 0; r < c.rows; ++r)
            for (int o = 0; o < c.out; ++o) {
                double exact = 0;
                for (int i = 0; i < c.in; ++i)
                    exact += double(x[std::size_t(r * c.in + i)]) * w[std::size_t(o * c.in + i)];
                const double d = y[std::size_t(r * c.out + o)] - exact;
                err += d * d;
                signal += exact * exact;
                // The stored weight is the row's scale times a whole number of at most 127.
                EXPECT_NEAR(m.weightAt(o, 0), w[std::size_t(o * c.in)], 0.3 * 4 / 127.0 + 1e-6);
            }
        EXPECT_LT(std::sqrt(err / signal), 0.03) << "rows " << c.rows << " out " << c.out << " in " << c.in;
    }
}

TEST(Int8Matrix, ZeroRowsAndZeroWeightsGiveZeros) {
    const std::vector<float> w(3 * 5, 0.0f), x(2 * 5, 0.0f);
    const Int8Matrix m = Int8Matrix::quantise(w.data(), 3, 5);
    std::vector<float> y(6, NAN);
    m.multiply(x.data(), 2, y.data(), nullptr, nullptr);
    EXPECT_EQ(y, std::vector<float>(6, 0.0f));
}

} // namespace
} // namespace quorvel::asr
