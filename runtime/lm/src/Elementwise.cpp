#include "Elementwise.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::lm::kernels {

void silu(const float* x, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::siluAvx512(x, out, n);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::siluAvx2(x, out, n);
    case Isa::Scalar:
        return detail::siluScalar(x, out, n);
    }
}

void siluTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::siluTimesAvx512(x, y, out, n);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::siluTimesAvx2(x, y, out, n);
    case Isa::Scalar:
        return detail::siluTimesScalar(x, y, out, n);
    }
}

void sigmoidTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::sigmoidTimesAvx512(x, y, out, n);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::sigmoidTimesAvx2(x, y, out, n);
    case Isa::Scalar:
        return detail::sigmoidTimesScalar(x, y, out, n);
    }
}

namespace detail {

float expTwin(float x) {
    if (std::isnan(x)) return x;
    if (x < kExpFloor) return 0.0f;
    if (x > kExpCeiling) return std::numeric_limits<float>::infinity();
    const float n = std::nearbyint(x * kExpLog2e);
    float r = std::fma(-n, kExpLn2High, x);
    r = std::fma(-n, kExpLn2Low, r);
    float p = kExpPolynomial[0];
    for (std::size_t i = 1; i < std::size(kExpPolynomial); ++i)
        p = std::fma(p, r, kExpPolynomial[i]);
    const float e = std::fma(p * r, r, r + 1.0f);
    const float half = e * std::bit_cast<float>(std::uint32_t(int(n) + 126) << 23);
    return half * 2.0f;
}

void siluScalar(const float* x, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = x[i] / (1.0f + expTwin(-x[i]));
}

void siluTimesScalar(const float* x, const float* y, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const float silu = x[i] / (1.0f + expTwin(-x[i]));
        out[i] = silu * y[i];
    }
}

void sigmoidTimesScalar(const float* x, const float* y, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = y[i] / (1.0f + expTwin(-x[i]));
}

#if !defined(__x86_64__)
void siluAvx2(const float* x, float* out, std::size_t n) {
    siluScalar(x, out, n);
}
void siluAvx512(const float* x, float* out, std::size_t n) {
    siluScalar(x, out, n);
}
void siluTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    siluTimesScalar(x, y, out, n);
}
void siluTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    siluTimesScalar(x, y, out, n);
}
void sigmoidTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    sigmoidTimesScalar(x, y, out, n);
}
void sigmoidTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    sigmoidTimesScalar(x, y, out, n);
}
#endif

} // namespace detail

} // namespace quorvel::lm::kernels
