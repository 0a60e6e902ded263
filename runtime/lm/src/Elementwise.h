#pragma once
// Elementwise steps built on e^x (the MLP's SiLU gate, attention's output gate, the DeltaNet's gated
// norm), with AVX2 and AVX-512 paths chosen at run time and a scalar twin that computes the same bits:
// every path and every split of a vector into pieces gives each element the same value, so a row is
// the same whether it is decoded alone or among others.
#include <cstddef>

#include "Kernels.h"
#include "quorvel/runtime/VectorExp.h"

namespace quorvel::lm::kernels {

// out[i] = silu(x[i]) = x[i] / (1 + e^−x[i]); out may be x.
void silu(const float* x, float* out, std::size_t n, Isa isa);
// out[i] = silu(x[i]) · y[i] = x[i] / (1 + e^−x[i]) · y[i]; out may be x or y.
void siluTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa);
// out[i] = y[i] / (1 + e^−x[i]), sigmoid(x) · y; out may be x or y.
void sigmoidTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa);

namespace detail {
void siluScalar(const float* x, float* out, std::size_t n);
void siluAvx2(const float* x, float* out, std::size_t n);
void siluAvx512(const float* x, float* out, std::size_t n);
void siluTimesScalar(const float* x, const float* y, float* out, std::size_t n);
void siluTimesAvx2(const float* x, const float* y, float* out, std::size_t n);
void siluTimesAvx512(const float* x, const float* y, float* out, std::size_t n);
void sigmoidTimesScalar(const float* x, const float* y, float* out, std::size_t n);
void sigmoidTimesAvx2(const float* x, const float* y, float* out, std::size_t n);
void sigmoidTimesAvx512(const float* x, const float* y, float* out, std::size_t n);
} // namespace detail

} // namespace quorvel::lm::kernels
