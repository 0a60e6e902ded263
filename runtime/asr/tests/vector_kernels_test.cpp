// The encoder's per-channel kernels: the AVX2 and AVX-512 versions agree with the plain ones on odd
// lengths (tails shorter than a vector) and on values far out in the tails of exp.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "AsrTestSupport.h"
#include "VectorKernels.h"

namespace quorvel::asr {
namespace {

using test::randomValues;

const int kLengths[] = {1, 7, 16, 17, 33, 130, 1024};

void expectClose(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                 const char* what, const char* path, int n) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * (1.0f + std::fabs(want[i])))
            << what << " (" << path << ") n " << n << " at " << i;
}

// One vector version of every kernel.
struct Path {
    const char* name;
    decltype(&scalar::siluInPlace) siluInPlace;
    decltype(&scalar::gate) gate;
    decltype(&scalar::layerNormRow) layerNormRow;
    decltype(&scalar::addScaled) addScaled;
    decltype(&scalar::addBiasRectify) addBiasRectify;
    decltype(&scalar::softmaxWithBias) softmaxWithBias;
    decltype(&scalar::sumTaps) sumTaps;
    decltype(&scalar::sumScalarTapsRectified) sumScalarTapsRectified;
};
#define QV_PATH(ns)                                                                                          \
    Path {                                                                                                   \
#ns, ns::siluInPlace, ns::gate, ns::layerNormRow, ns::addScaled, ns::addBiasRectify,                 \
            ns::softmaxWithBias, ns::sumTaps, ns::sumScalarTapsRectified                                     \
    }

class VectorKernels : public testing::Test {
protected:
    void SetUp() override {
        if (vectorKernelsUseAvx2()) paths.push_back(QV_PATH(avx2));
        if (vectorKernelsUseAvx512()) paths.push_back(QV_PATH(avx512));
        if (paths.empty()) GTEST_SKIP() << "no AVX2 here";
    }
    std::vector<Path> paths;
    std::mt19937 rng{5};
};

TEST_F(VectorKernels, ActivationsAgree) {
    for (const Path& path : paths)
        for (const int n : kLengths) {
            auto x = randomValues(std::size_t(n), rng, 4.0f);
            x[0] = -100.0f; // e^100 overflows a float: SiLU must still give (minus) zero
            if (n > 1) x[1] = 100.0f;
            auto a = x, b = x;
            scalar::siluInPlace(a.data(), a.size());
            path.siluInPlace(b.data(), b.size());
            expectClose(b, a, 1e-6f, "silu", path.name, n);

            const auto g = randomValues(std::size_t(n), rng, 6.0f);
            std::vector<float> ga(x.size()), gb(x.size());
            scalar::gate(x.data(), g.data(), n, ga.data());
            path.gate(x.data(), g.data(), n, gb.data());
            expectClose(gb, ga, 1e-6f, "gate", path.name, n);
        }
}

TEST_F(VectorKernels, NormsAndSumsAgree) {
    for (const Path& path : paths)
        for (const int n : kLengths) {
            auto x = randomValues(std::size_t(n), rng, 3.0f);
            for (auto& v : x)
                v += 20.0f; // an offset the mean must remove before the variance
            const auto gamma = randomValues(std::size_t(n), rng, 1.0f),
                       beta = randomValues(std::size_t(n), rng, 1.0f);
            std::vector<float> a(x.size()), b(x.size());
            scalar::layerNormRow(x.data(), n, gamma.data(), beta.data(), a.data());
            path.layerNormRow(x.data(), n, gamma.data(), beta.data(), b.data());
            expectClose(b, a, 1e-4f, "layer norm", path.name, n);

            const auto y = randomValues(std::size_t(n), rng, 1.0f);
            auto sa = x, sb = x;
            scalar::addScaled(sa.data(), y.data(), sa.size(), 0.5f);
            path.addScaled(sb.data(), y.data(), sb.size(), 0.5f);
            expectClose(sb, sa, 1e-6f, "add", path.name, n);

            auto ra = randomValues(std::size_t(n), rng, 1.0f), rb = ra;
            const auto bias = randomValues(std::size_t(n), rng, 1.0f);
            scalar::addBiasRectify(ra.data(), 1, bias.data(), n);
            path.addBiasRectify(rb.data(), 1, bias.data(), n);
            expectClose(rb, ra, 0.0f, "bias and ReLU", path.name, n);
        }
}

TEST_F(VectorKernels, SoftmaxAgrees) {
    for (const Path& path : paths)
        for (const int n : kLengths) {
            auto row = randomValues(std::size_t(n), rng, 30.0f); // a wide spread: most terms underflow
            const auto rel = randomValues(std::size_t(n), rng, 30.0f);
            auto a = row, b = row;
            scalar::softmaxWithBias(a.data(), rel.data(), n, 0.125f);
            path.softmaxWithBias(b.data(), rel.data(), n, 0.125f);
            expectClose(b, a, 1e-5f, "softmax", path.name, n);
            double sum = 0;
            for (const float v : b)
                sum += v;
            EXPECT_NEAR(sum, 1.0, 1e-5) << path.name << " " << n;
        }
}

TEST_F(VectorKernels, TapsAgree) {
    for (const Path& path : paths)
        for (const int channels : kLengths) {
            const int taps = 9;
            const auto weights = randomValues(std::size_t(taps * channels), rng, 1.0f);
            const auto bias = randomValues(std::size_t(channels), rng, 1.0f);
            const auto in = randomValues(std::size_t(taps * channels), rng, 1.0f);
            std::vector<const float*> window;
            for (int t = 0; t < taps; ++t)
                window.push_back(t % 4 == 3 ? nullptr : in.data() + t * channels); // with padding
            std::vector<float> a(static_cast<std::size_t>(channels)), b(a.size());
            scalar::sumTaps(window.data(), taps, weights.data(), bias.data(), channels, a.data());
            path.sumTaps(window.data(), taps, weights.data(), bias.data(), channels, b.data());
            expectClose(b, a, 1e-5f, "taps", path.name, channels);

            scalar::sumScalarTapsRectified(in.data(), taps, weights.data(), bias.data(), channels, a.data());
            path.sumScalarTapsRectified(in.data(), taps, weights.data(), bias.data(), channels, b.data());
            expectClose(b, a, 1e-5f, "taps of one plane", path.name, channels);
        }
}

} // namespace
} // namespace quorvel::asr
