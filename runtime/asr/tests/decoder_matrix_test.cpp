// The decoder's matrix products: the bfloat16 kernel against its scalar twin on odd shapes, the
// bfloat16 form against the float form, and the LSTM gate rows landing where the decoder reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "AsrTestSupport.h"
#include "DecoderMatrix.h"
#include "ModelWeights.h"

namespace quorvel::asr {
namespace {

using test::randomValues;

struct Case {
    int rows, out, in;
};

const Case kCases[] = {{1, 1, 1},    {5, 7, 11},    {13, 64, 3},  {6, 65, 17},
                       {8, 130, 33}, {3, 200, 640}, {1, 64, 1280}};

std::vector<float> product(const DecoderMatrix& m, DecoderKernel kernel, const std::vector<float>& x,
                           int rows) {
    DecoderInput input;
    m.prepare(x.data(), rows, input);
    std::vector<float> y(std::size_t(rows) * std::size_t(m.outputs()), NAN);
    m.multiplyPanelsWith(kernel, input, 0, m.panels(), y.data());
    return y;
}

// y[r][o] = x[r]·w[o] + b[o] in double.
double exact(const std::vector<float>& w, const std::vector<float>& b, const std::vector<float>& x,
             const Case& c, int r, int o) {
    double sum = b[std::size_t(o)];
    for (int i = 0; i < c.in; ++i)
        sum += double(w[std::size_t(o) * std::size_t(c.in) + std::size_t(i)]) *
               x[std::size_t(r) * std::size_t(c.in) + std::size_t(i)];
    return sum;
}

// bfloat16 kernels sum in another order than the scalar twin; int8 ones are exact integers.
TEST(DecoderMatrix, KernelsAgreeWithScalar) {
    if (!DecoderMatrix::native(DecoderForm::BFloat16) && !DecoderMatrix::native(DecoderForm::Int8))
        GTEST_SKIP() << "no vector decoder kernel on this CPU to compare with the scalar one";
    std::mt19937 rng(5);
    for (const DecoderForm form : {DecoderForm::BFloat16, DecoderForm::Int8})
        for (const DecoderKernel kernel : {DecoderKernel::Avx256, DecoderKernel::Avx512}) {
            if (!DecoderMatrix::runs(form, kernel)) continue;
            for (const Case& c : kCases) {
                const auto w = randomValues(std::size_t(c.out) * std::size_t(c.in), rng, 0.3f);
                const auto x = randomValues(std::size_t(c.rows) * std::size_t(c.in), rng, 2.0f);
                const DecoderMatrix m(w, c.out, c.in, randomValues(std::size_t(c.out), rng, 0.1f), form);
                const auto reference = product(m, DecoderKernel::Scalar, x, c.rows);
                const auto fast = product(m, kernel, x, c.rows);
                const float tolerance =
                    form == DecoderForm::Int8 ? 0.0f : 1e-5f * (1.0f + std::sqrt(float(c.in)));
                for (std::size_t k = 0; k < fast.size(); ++k)
                    EXPECT_NEAR(fast[k], reference[k], tolerance)
                        << "form " << int(form) << " kernel " << int(kernel) << " rows " << c.rows << " out "
                        << c.out << " in " << c.in << " at " << k;
            }
        }
}

// Every form against the product in double: the float form to float rounding, the compact forms
// to the rounding of their weights (8 significant bits, or int8 per row), activations kept to ~16 bits.
TEST(DecoderMatrix, FormsMatchTheExactProduct) {
    std::mt19937 rng(9);
    for (const Case& c : kCases) {
        const auto w = randomValues(std::size_t(c.out) * std::size_t(c.in), rng, 0.3f);
        const auto x = randomValues(std::size_t(c.rows) * std::size_t(c.in), rng, 1.0f);
        const auto b = randomValues(std::size_t(c.out), rng, 0.1f);
        for (const DecoderForm form : {DecoderForm::Float, DecoderForm::BFloat16, DecoderForm::Int8}) {
            const DecoderMatrix m(w, c.out, c.in, b, form);
            const auto y = product(m, m.bestKernel(), x, c.rows);
            double err = 0, signal = 0;
            for (int r = 0; r < c.rows; ++r)
                for (int o = 0; o < c.out; ++o) {
                    const double want = exact(w, b, x, c, r, o),
                                 got = y[std::size_t(r) * std::size_t(c.out) + std::size_t(o)];
                    err += (got - want) * (got - want);
                    signal += want * want;
                }
            const double limit[] = {1e-6, 5e-3, 2e-2};
            EXPECT_LT(std::sqrt(err / signal), limit[int(form)])
                << "form " << int(form) << " rows " << c.rows << " out " << c.out << " in " << c.in;
        }
    }
}

// The int8 form's error bound holds on random rows and on one built so every weight rounds the same
// way by almost half a step against all-positive activations (what the joint screen relies on).
TEST(DecoderMatrix, Int8ErrorBoundHolds) {
    std::mt19937 rng(17);
    for (const Case& c : kCases) {
        for (const bool adversarial : {false, true}) {
            auto w = randomValues(std::size_t(c.out) * std::size_t(c.in), rng, 0.3f);
            auto x = randomValues(std::size_t(c.rows) * std::size_t(c.in), rng, 1.0f);
            if (adversarial) {
                for (std::size_t k = 0; k < w.size(); ++k)
                    w[k] = k % std::size_t(c.in) == 0 ? 1.0f : float(k % 100 + 0.499) / 127.0f;
                for (auto& v : x)
                    v = std::fabs(v);
            }
            const std::vector<float> b(std::size_t(c.out), 0.25f);
            const DecoderMatrix m(w, c.out, c.in, b, DecoderForm::Int8);
            DecoderInput input;
            m.prepare(x.data(), c.rows, input);
            std::vector<float> y(std::size_t(c.rows) * std::size_t(c.out));
            m.multiplyPanels(input, 0, m.panels(), y.data());
            float scale = 0.0f;
            for (int o = 0; o < c.out; ++o)
                scale = std::max(scale, m.rowScale(o));
            for (int r = 0; r < c.rows; ++r) {
                float l1 = 0.0f;
                for (int i = 0; i < c.in; ++i)
                    l1 += std::fabs(x[std::size_t(r) * std::size_t(c.in) + std::size_t(i)]);
                const float bound = m.errorBound(scale, l1, input.scale[std::size_t(r)]);
                for (int o = 0; o < c.out; ++o)
                    EXPECT_LE(std::fabs(y[std::size_t(r) * std::size_t(c.out) + std::size_t(o)] -
                                        exact(w, b, x, c, r, o)),
                              bound)
                        << (adversarial ? "adversarial " : "") << "rows " << c.rows << " out " << c.out
                        << " in " << c.in;
            }
        }
    }
}

// Gate g of unit u is row u/16·64 + g·16 + u%16, padded rows are zero; 20 units leave a part panel.
TEST(DecoderMatrix, LstmGatesKeepEachUnitsGatesInOnePanel) {
    std::mt19937 rng(13);
    const int h = 20;
    const auto wx = randomValues(std::size_t(4 * h * h), rng, 0.3f),
               wh = randomValues(std::size_t(4 * h * h), rng, 0.3f);
    const auto bias = randomValues(std::size_t(4 * h), rng, 0.1f);
    const auto x = randomValues(std::size_t(2 * h), rng, 1.0f);
    const DecoderMatrix m = lstmGates(wx, wh, bias, h, DecoderForm::Float);
    ASSERT_EQ(m.outputs(), lstmGateRows(h));
    ASSERT_EQ(m.outputs(), 128);
    const auto y = product(m, m.bestKernel(), x, 1);
    for (int gate = 0; gate < 4; ++gate)
        for (int u = 0; u < h; ++u) {
            const std::size_t from = std::size_t(gate * h + u);
            double want = bias[from];
            for (int i = 0; i < h; ++i)
                want += double(wx[from * h + std::size_t(i)]) * x[std::size_t(i)] +
                        double(wh[from * h + std::size_t(i)]) * x[std::size_t(h + i)];
            EXPECT_NEAR(y[std::size_t(u / 16 * 64 + gate * 16 + u % 16)], want, 1e-4)
                << "gate " << gate << " unit " << u;
        }
    for (int row = 64 + 4; row < 128; row += 16)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(y[std::size_t(row + k)], 0.0f) << "padding row " << row + k;
}

} // namespace
} // namespace quorvel::asr
