// The matrix-vector product against a plain loop, on odd shapes, strided rows and both betas.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "quorvel/runtime/Blas.h"

namespace quorvel::runtime {
namespace {

struct GemvCase {
    int m, n, lda;
    float beta;
};

TEST(Blas, GemvMatchesALoop) {
    const GemvCase cases[] = {{1, 1, 1, 0.0f},     {5, 7, 7, 0.0f}, {13, 3, 11, 1.0f}, {65, 17, 17, 0.5f},
                              {3, 257, 300, 0.0f}, {4, 0, 1, 0.5f}, {4, 0, 1, 0.0f}};
    std::mt19937 rng(5);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    for (const GemvCase& c : cases) {
        std::vector<float> a(std::size_t(c.m) * std::size_t(c.lda)), x(std::size_t(c.n)), y(std::size_t(c.m));
        for (auto* v : {&a, &x, &y})
            for (auto& e : *v)
                e = dist(rng);
        std::vector<float> expected(y.size());
        for (int i = 0; i < c.m; ++i) {
            double sum = c.beta * y[std::size_t(i)];
            for (int k = 0; k < c.n; ++k)
                sum += double(a[std::size_t(i * c.lda + k)]) * x[std::size_t(k)];
            expected[std::size_t(i)] = float(sum);
        }
        if (c.beta == 0.0f) y.assign(y.size(), NAN); // beta 0 must not read y
        blas::gemv(c.m, c.n, a.data(), c.lda, x.data(), y.data(), c.beta);
        for (int i = 0; i < c.m; ++i)
            EXPECT_NEAR(y[std::size_t(i)], expected[std::size_t(i)], 1e-4f * (1.0f + std::sqrt(float(c.n))))
                << "m " << c.m << " n " << c.n << " lda " << c.lda << " beta " << c.beta << " row " << i;
    }
}

} // namespace
} // namespace quorvel::runtime
