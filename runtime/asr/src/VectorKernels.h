#pragma once
// The encoder's per-channel loops (everything but the matrix products), each with a plain scalar
// version and an AVX-512 one chosen once at start-up. The build targets baseline x86-64, so
// without these the hot loops would run four floats at a time at best. The two versions agree to
// rounding (the AVX-512 ones fuse multiply-adds), not bit for bit.
#include <cstddef>

namespace quorvel::asr {

// out[c] = bias[c] + Σ_t taps[t·channels + c]·in[t][c] over t < count; a null in[t] is padding.
void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels, float* out);
// out[c] = max(0, bias[c] + Σ_t taps[t·channels + c]·values[t]): taps over a single input plane.
void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias, int channels,
                            float* out);
// rows[r][c] = max(0, rows[r][c] + bias[c]) over count rows of `channels`.
void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels);

bool vectorKernelsUseAvx512();

namespace scalar {
void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels, float* out);
void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias, int channels,
                            float* out);
void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels);
}  // namespace scalar

namespace avx512 {
void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels, float* out);
void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias, int channels,
                            float* out);
void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels);
}  // namespace avx512

}  // namespace quorvel::asr
