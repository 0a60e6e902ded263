#pragma once
// The per-token steps of a Gated DeltaNet layer around its recurrence (DeltaRule.h), shared by prefill
// and single-token decode so that both compute the same numbers.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Convolution.h"
#include "Elementwise.h"
#include "LayerOps.h"
#include "VectorSums.h"

namespace quorvel::lm::deltanet {

// Channels [c0, c1) of one token through the causal depthwise convolution: out = silu(Σ_j taps_j · x_j)
// over the window's kernel − 1 earlier inputs (rows of `channels`, oldest first) and `input`, which
// then joins the window. `taps` holds tap j of every channel at j · channels, the newest input's last.
// The sums go first, then SiLU over the whole run at once (the vector paths of both give each element
// the same value wherever the run starts).
inline void convolve(const float* taps, int kernel, int channels, float* window, const float* input,
                     float* out, int c0, int c1) {
    const kernels::Isa isa = kernels::bestIsa();
    kernels::convolveTaps(taps, kernel, channels, window, input, out, c0, c1, isa);
    kernels::silu(out + c0, out + c0, std::size_t(c1 - c0), isa);
}

// The window moved on by one token's input, without the convolution (replaying recorded rows).
inline void pushWindow(float* window, int kernel, int channels, const float* input) {
    if (kernel < 2) return;
    const std::size_t stride = std::size_t(channels);
    for (int j = 0; j + 2 < kernel; ++j)
        std::copy(window + (j + 1) * stride, window + (j + 2) * stride, window + j * stride);
    std::copy(input, input + stride, window + std::size_t(kernel - 2) * stride);
}

// x / ‖x‖ · scale, with the norm's ε inside the square root as the reference models put it.
inline void l2Normalize(const float* x, int n, float scale, float* out) {
    const float factor = float(scale / std::sqrt(kernels::sumOfSquares(x, n, kernels::bestIsa()) + 1e-6));
    for (int i = 0; i < n; ++i)
        out[i] = x[i] * factor;
}

// A value head's decay α = exp(−exp(A_log) · softplus(a + dt_bias)) and update strength β = sigmoid(b),
// from its two projections; `negA` is −exp(A_log).
inline void gates(float a, float b, float negA, float dtBias, float& decay, float& beta) {
    const double x = double(a) + dtBias;
    const double softplus = x > 30.0 ? x : std::log1p(std::exp(x));
    decay = float(std::exp(negA * softplus));
    beta = float(1.0 / (1.0 + std::exp(-double(b))));
}

// A value head's output through the gated norm: rmsNorm(o; weight) · silu(z).
inline void gatedNorm(const float* o, const float* z, const float* weight, int n, double eps, float* out) {
    ops::rmsNorm(o, weight, n, eps, out);
    kernels::siluTimes(z, out, out, std::size_t(n), kernels::bestIsa());
}

} // namespace quorvel::lm::deltanet
