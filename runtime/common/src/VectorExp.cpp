#include "quorvel/runtime/VectorExp.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::runtime {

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

} // namespace quorvel::runtime
