#pragma once
// The inner kernels of DecoderMatrix's bfloat16 form: panels of 64 output rows whose weights are
// stored as pairs of consecutive inputs (2 × bfloat16 in 32 bits, all 64 rows of a pair together:
// the layout the AVX-512 BF16 dot-product instruction reads). Activations come as two bfloat16
// parts, high + low, so they keep about 16 significant bits: only the weights are rounded.
//
// Each writes accHigh[r·64 + lane] = Σ_i w[lane][i]·high[r][i] for one panel, accLow likewise. The
// scalar version is the reference; the SIMD one sums in another order, so it agrees to rounding.
#include <cstddef>
#include <cstdint>

namespace quorvel::asr {

constexpr int kDecoderPanel = 64;

std::uint16_t toBFloat16(float v); // round to nearest even
float fromBFloat16(std::uint16_t v);

void bf16PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* accHigh, float* accLow);
void bf16PanelAvx512(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* accHigh, float* accLow);
// Without AVX-512 BF16: each half of a pair widened to float (a shift or a mask) and multiplied in FMAs.
void bf16PanelAvx2(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                   const std::uint32_t* w, int pairs, float* accHigh, float* accLow);

// The int8 form: panels as above with groups of 4 inputs (4 × int8 in 32 bits per row, one scale per
// row) and activations as 16-bit integers split into bytes, high (offset by 128, so unsigned) and
// low. Writes accHigh[r·64 + lane] = Σ_i w[lane][i]·(high byte + 128), low likewise with the low byte:
// exact int32, so every version gives the same result.
void int8PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow);
void int8PanelVnni(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                   const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow);
void int8PanelAvxVnni(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                      const std::uint32_t* w, int groups, std::int32_t* accHigh, std::int32_t* accLow);

} // namespace quorvel::asr
