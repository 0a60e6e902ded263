// The encoder's float matrix product agrees with BLAS on odd shapes (row and column tails, strided
// operands, an empty inner dimension).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "FloatGemm.h"
#include "VectorKernels.h"
#include "quorvel/runtime/Blas.h"

namespace quorvel::asr {
namespace {

struct Case {
    int m, n, k, pad; // pad: extra columns in every leading dimension
};

const Case kCases[] = {{1, 1, 1, 0},      {5, 7, 11, 0},     {6, 64, 128, 0}, {7, 65, 3, 5},
                       {13, 200, 128, 3}, {64, 128, 750, 1}, {3, 9, 0, 0}};

TEST(FloatGemm, AgreesWithBlas) {
    using Gemm = void (*)(int, int, int, const float*, int, const float*, int, float*, int);
    std::vector<std::pair<const char*, Gemm>> paths;
    if (vectorKernelsUseAvx2()) paths.push_back({"avx2", avx2::gemmFloat});
    if (vectorKernelsUseAvx512()) paths.push_back({"avx512", avx512::gemmFloat});
    if (paths.empty()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(3);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    for (const Case& c : kCases) {
        const int lda = c.k + c.pad, ldb = c.n + c.pad, ldc = c.n + c.pad;
        std::vector<float> a(std::size_t(c.m) * std::size_t(lda)),
            b(std::size_t(std::max(c.k, 1)) * std::size_t(ldb));
        for (auto& v : a)
            v = dist(rng);
        for (auto& v : b)
            v = dist(rng);
        std::vector<float> want(std::size_t(c.m) * std::size_t(ldc), 7.0f);
        runtime::blas::gemm(c.m, c.n, c.k, a.data(), lda, b.data(), ldb, want.data(), ldc);
        for (const auto& [path, gemm] : paths) {
            std::vector<float> got(want.size(), 7.0f);
            gemm(c.m, c.n, c.k, a.data(), lda, b.data(), ldb, got.data(), ldc);
            for (int r = 0; r < c.m; ++r)
                for (int j = 0; j < ldc; ++j) {
                    const std::size_t at = std::size_t(r) * std::size_t(ldc) + std::size_t(j);
                    // Inside the product: equal to rounding; the padding columns: untouched.
                    if (j < c.n)
                        ASSERT_NEAR(got[at], want[at], 1e-4f * (1.0f + std::sqrt(float(c.k))))
                            << path << " " << c.m << "×" << c.n << "×" << c.k;
                    else
                        ASSERT_EQ(got[at], 7.0f) << path << " " << c.m << "×" << c.n << "×" << c.k;
                }
        }
    }
}

} // namespace
} // namespace quorvel::asr
