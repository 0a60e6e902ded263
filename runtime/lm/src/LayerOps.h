#pragma once
// The small per-vector steps of a transformer layer, shared by prefill and single-token decode.
#include <cmath>
#include <cstddef>
#include <vector>

#include "Elementwise.h"
#include "NormRotation.h"

namespace quorvel::lm::ops {

inline void rmsNorm(const float* x, const float* weight, int n, double eps, float* out) {
    const kernels::Isa isa = kernels::bestIsa();
    const float scale = float(1.0 / std::sqrt(kernels::sumOfSquares(x, n, isa) / n + eps));
    kernels::scaleTimes(x, scale, weight, n, out, isa);
}

// x ← x + y: a product's rows added into the residual stream.
inline void addInto(float* x, const float* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        x[i] += y[i];
}

// gate ← silu(gate) · up
inline void swiGlu(float* gate, const float* up, std::size_t n) {
    kernels::siluTimes(gate, up, gate, n, kernels::bestIsa());
}

// An attention head's output times sigmoid(gate), elementwise.
inline void gateHead(float* head, const float* gate, int n) {
    kernels::sigmoidTimes(gate, head, head, std::size_t(n), kernels::bestIsa());
}

// cos and sin of position · frequency for each of the rotaryDim / 2 frequencies: computed once per
// position, shared by every head of every layer.
inline void rotaryAngles(int position, const std::vector<double>& frequencies, float* cosines, float* sines) {
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        const double angle = position * frequencies[i];
        cosines[i] = float(std::cos(angle));
        sines[i] = float(std::sin(angle));
    }
}

// Rotates the first rotaryDim dimensions of a head in two halves (i, i + rotaryDim / 2) by the
// position's angles; the rest of the head passes as it is.
inline void applyRotary(float* head, int rotaryDim, const float* cosines, const float* sines) {
    kernels::rotateHalves(head, rotaryDim / 2, cosines, sines, kernels::bestIsa());
}

// A query or key head after its product: bias (when the model has one), the head's own norm
// (Qwen3), then the rotation by the position's angles.
inline void finishHead(float* head, const float* bias, const float* norm, int headDim, int rotaryDim,
                       double eps, const float* cosines, const float* sines) {
    if (bias)
        for (int i = 0; i < headDim; ++i)
            head[i] += bias[i];
    if (norm) rmsNorm(head, norm, headDim, eps, head);
    applyRotary(head, rotaryDim, cosines, sines);
}

} // namespace quorvel::lm::ops
