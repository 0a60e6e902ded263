#include "DecoderKernels.h"

#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace quorvel::asr {

namespace {

constexpr int kLanes = kDecoderPanel;

// Two activation rows at most per pass: high and low sums for both fill 16 of the 32 registers,
// next to the panel's 4 weight registers. Separate high and low sums also halve each chain's length.
template <int Rows>
__attribute__((target("avx512f,avx512bf16"))) void bf16Block(const std::uint32_t* high, const std::uint32_t* low,
                                                            std::size_t stride, const std::uint32_t* w, int pairs,
                                                            float* acc) {
    // Fully unrolled so every sum stays in a register (at -O2 the compiler would keep them in memory).
    __m512 sumHigh[Rows][4], sumLow[Rows][4];
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) sumHigh[r][j] = sumLow[r][j] = _mm512_setzero_ps();
    for (int g = 0; g < pairs; ++g) {
        const std::uint32_t* wg = w + std::size_t(g) * kLanes;
        __m512bh wv[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) wv[j] = (__m512bh)_mm512_loadu_si512(wg + 16 * j);
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
            const auto xh = (__m512bh)_mm512_set1_epi32(int(high[std::size_t(r) * stride + std::size_t(g)]));
            const auto xl = (__m512bh)_mm512_set1_epi32(int(low[std::size_t(r) * stride + std::size_t(g)]));
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                sumHigh[r][j] = _mm512_dpbf16_ps(sumHigh[r][j], xh, wv[j]);
                sumLow[r][j] = _mm512_dpbf16_ps(sumLow[r][j], xl, wv[j]);
            }
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            _mm512_storeu_ps(acc + r * kLanes + j * 16, _mm512_add_ps(sumHigh[r][j], sumLow[r][j]));
}

}  // namespace

std::uint16_t toBFloat16(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (std::isnan(v)) return std::uint16_t((bits >> 16) | 0x40);  // stays a NaN
    bits += 0x7FFF + ((bits >> 16) & 1);
    return std::uint16_t(bits >> 16);
}

float fromBFloat16(std::uint16_t v) {
    const std::uint32_t bits = std::uint32_t(v) << 16;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void bf16PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* acc) {
    for (int r = 0; r < rows; ++r) {
        float* out = acc + r * kLanes;
        for (int l = 0; l < kLanes; ++l) out[l] = 0.0f;
        for (int g = 0; g < pairs; ++g) {
            const std::uint32_t h = high[std::size_t(r) * stride + std::size_t(g)];
            const std::uint32_t lo = low[std::size_t(r) * stride + std::size_t(g)];
            const float x0 = fromBFloat16(std::uint16_t(h)) + fromBFloat16(std::uint16_t(lo));
            const float x1 = fromBFloat16(std::uint16_t(h >> 16)) + fromBFloat16(std::uint16_t(lo >> 16));
            const std::uint32_t* wg = w + std::size_t(g) * kLanes;
            for (int l = 0; l < kLanes; ++l)
                out[l] += fromBFloat16(std::uint16_t(wg[l])) * x0 + fromBFloat16(std::uint16_t(wg[l] >> 16)) * x1;
        }
    }
}

void bf16PanelAvx512(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* acc) {
    for (int r = 0; r < rows; r += 2) {
        const std::size_t at = std::size_t(r) * stride;
        if (rows - r >= 2)
            bf16Block<2>(high + at, low + at, stride, w, pairs, acc + r * kLanes);
        else
            bf16Block<1>(high + at, low + at, stride, w, pairs, acc + r * kLanes);
    }
}

}  // namespace quorvel::asr
