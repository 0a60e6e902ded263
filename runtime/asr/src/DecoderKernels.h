#pragma once
// The inner kernels of DecoderMatrix's bfloat16 form: panels of 64 output rows whose weights are
// stored as pairs of consecutive inputs (2 × bfloat16 in 32 bits, all 64 rows of a pair together:
// the layout the AVX-512 BF16 dot-product instruction reads). Activations come as two bfloat16
// parts, high + low, so they keep about 16 significant bits: only the weights are rounded.
//
// Each writes acc[r·64 + lane] = Σ_i w[lane][i]·(high[r][i] + low[r][i]) for one panel. The scalar
// version is the reference; the SIMD one sums in another order, so it agrees to rounding.
#include <cstddef>
#include <cstdint>

namespace quorvel::asr {

constexpr int kDecoderPanel = 64;

std::uint16_t toBFloat16(float v);  // round to nearest even
float fromBFloat16(std::uint16_t v);

void bf16PanelScalar(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* acc);
void bf16PanelAvx512(const std::uint32_t* high, const std::uint32_t* low, std::size_t stride, int rows,
                     const std::uint32_t* w, int pairs, float* acc);

}  // namespace quorvel::asr
