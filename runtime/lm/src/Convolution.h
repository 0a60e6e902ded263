#pragma once
// The tap sums of a DeltaNet layer's causal depthwise convolution for one token, with AVX2 and
// AVX-512 paths chosen at run time beside a scalar twin that gives the same bits: each channel is a
// lane of its own, its products added in the same order with no multiply and add fused.
#include "Kernels.h"

namespace quorvel::lm::kernels {

// Channels [c0, c1): out[c] = Σ_j taps_j[c] · x_j[c] over the window's kernel − 1 earlier inputs
// (rows of `channels`, oldest first) and then `input`, which joins the window in place of the
// oldest. `taps` holds tap j of every channel at j · channels, the newest input's last.
void convolveTaps(const float* taps, int kernel, int channels, float* window, const float* input, float* out,
                  int c0, int c1, Isa isa);

namespace detail {
void convolveTapsScalar(const float* taps, int kernel, int channels, float* window, const float* input,
                        float* out, int c0, int c1);
// Only on CPUs with AVX2 (or AVX-512F): see kernels::bestIsa().
void convolveTapsAvx2(const float* taps, int kernel, int channels, float* window, const float* input,
                      float* out, int c0, int c1);
void convolveTapsAvx512(const float* taps, int kernel, int channels, float* window, const float* input,
                        float* out, int c0, int c1);
} // namespace detail

} // namespace quorvel::lm::kernels
