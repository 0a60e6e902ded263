#pragma once
// The encoder's per-channel loops (everything but the matrix products), each with a plain scalar
// version, an AVX2 one and an AVX-512 one, chosen by the runtime's kernel level. The build targets
// baseline x86-64, so without these the hot loops would run four floats at a time at best. The
// versions agree to rounding (the vector ones fuse multiply-adds), not bit for bit.
#include <cstddef>

namespace quorvel::asr {

// out[c] = bias[c] + Σ_t taps[t·channels + c]·in[t][c] over t < count; a null in[t] is padding.
void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
             float* out);
// out[c] = max(0, bias[c] + Σ_t taps[t·channels + c]·values[t]): taps over a single input plane.
void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,
                            int channels, float* out);
// rows[r][c] = max(0, rows[r][c] + bias[c]) over count rows of `channels`.
void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels);
// x[i] = x[i]/(1 + e^−x[i]) (SiLU) over n values.
void siluInPlace(float* x, std::size_t n);
// out[c] = a[c]/(1 + e^−g[c]) (the gated linear unit's halves) over n channels.
void gate(const float* a, const float* g, int n, float* out);
// out = (x − mean)/√(variance + 1e−5)·gamma + beta over n values.
void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out);
// x[i] += weight·y[i].
void addScaled(float* x, const float* y, std::size_t n, float weight);
// row[j] = (row[j] + rel[j])·scale, then a softmax over the n values of the row.
void softmaxWithBias(float* row, const float* rel, int n, float scale);

bool vectorKernelsUseAvx512();
bool vectorKernelsUseAvx2(); // AVX2 with FMA, or more

// Each version has every kernel, under the names above.
#define QV_ASR_VECTOR_KERNELS                                                                                \
    void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,      \
                 float* out);                                                                                \
    void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,        \
                                int channels, float* out);                                                   \
    void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels);                    \
    void siluInPlace(float* x, std::size_t n);                                                               \
    void gate(const float* a, const float* g, int n, float* out);                                            \
    void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out);             \
    void addScaled(float* x, const float* y, std::size_t n, float weight);                                   \
    void softmaxWithBias(float* row, const float* rel, int n, float scale);
namespace scalar {
QV_ASR_VECTOR_KERNELS
} // namespace scalar
namespace avx2 {
QV_ASR_VECTOR_KERNELS
} // namespace avx2
namespace avx512 {
QV_ASR_VECTOR_KERNELS
} // namespace avx512
#undef QV_ASR_VECTOR_KERNELS

} // namespace quorvel::asr
