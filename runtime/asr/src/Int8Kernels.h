#pragma once
// The inner kernels of Int8Matrix: one panel of 64 output rows against up to kRowBlock activation
// rows. Each writes acc[r·64 + lane] = Σ_i a[r][i]·w[lane][i] (unsigned activations, signed weights,
// exact int32). The scalar version is the reference the SIMD versions must equal. The AVX2 one (which
// has no byte product that cannot saturate on unsigned bytes) takes the activations centred, as signed
// bytes a[r][i] − 128, and sums Σ_i (a[r][i] − 128)·w[lane][i]: the offset is off already, and its
// store must not take it off again.
#include <cstddef>
#include <cstdint>

namespace quorvel::asr {

constexpr int kRowBlock = 6;

void int8PanelScalar(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                     std::int32_t* acc);
void int8PanelAvx2(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                   std::int32_t* acc);
void int8PanelAvxVnni(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                      std::int32_t* acc);
void int8PanelVnni(const std::uint8_t* a, std::size_t stride, int rows, const std::int8_t* w, int groups,
                   std::int32_t* acc);

// Before and after the panels: a row of activations to its scale and offset bytes, and a panel's
// sums to floats. The scalar, AVX2 and AVX-512 versions give the same bits.
//   q[i] = trunc(clamp(x[i]/scale, −127, 127) + 128.5), scale = max|x|/127 (1 for a zero row);
//   `centred` stores q[i] − 128 as a signed byte instead (what the AVX2 panel takes)
//   out[r][l] = (rowScale[r]·laneScale[l])·(acc[r][l] − offset[l]) + (bias ? bias[l] : 0), l < lanes
float int8QuantiseRowScalar(const float* x, int n, std::uint8_t* q);
float int8QuantiseRowAvx2(const float* x, int n, std::uint8_t* q, bool centred = false);
float int8QuantiseRowAvx512(const float* x, int n, std::uint8_t* q);

struct Int8PanelOutput {
    const float* rowScale;  // per activation row
    const float* laneScale; // per output lane
    const std::int32_t* offset;
    const float* bias; // may be null
    int lanes;         // ≤ 64
    float* y;          // row r's lane l at y[r·ldy + l]
    std::size_t ldy;
};
void int8StorePanelScalar(const std::int32_t* acc, int rows, const Int8PanelOutput& out);
void int8StorePanelAvx2(const std::int32_t* acc, int rows, const Int8PanelOutput& out);
void int8StorePanelAvx512(const std::int32_t* acc, int rows, const Int8PanelOutput& out);

} // namespace quorvel::asr
