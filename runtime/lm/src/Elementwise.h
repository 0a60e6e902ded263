#pragma once
// Elementwise steps built on e^x (the MLP's SiLU gate, attention's output gate, the DeltaNet's gated
// norm), with AVX2 and AVX-512 paths chosen at run time and a scalar twin that computes the same bits:
// every path and every split of a vector into pieces gives each element the same value, so a row is
// the same whether it is decoded alone or among others.
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// out[i] = silu(x[i]) = x[i] / (1 + e^−x[i]); out may be x.
void silu(const float* x, float* out, std::size_t n, Isa isa);
// out[i] = silu(x[i]) · y[i] = x[i] / (1 + e^−x[i]) · y[i]; out may be x or y.
void siluTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa);
// out[i] = y[i] / (1 + e^−x[i]), sigmoid(x) · y; out may be x or y.
void sigmoidTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa);

namespace detail {
// e^x = 2^n · e^r with n = round(x · log2 e) and r = x − n · ln 2 (ln 2 in two parts so that r keeps
// its low bits), e^r by a polynomial on |r| ≤ ln 2 / 2: within two ulps of e^x, +∞ above the largest
// float's log, 0 below about the smallest normal float's, NaN for NaN. 2^n is applied as 2^(n−1) · 2
// so that n = 128, just below the overflow, still has an exponent.
constexpr float kExpFloor = -87.0f;
constexpr float kExpCeiling = 88.72284f;
constexpr float kExpLog2e = 1.44269504088896341f;
constexpr float kExpLn2High = 0.693359375f, kExpLn2Low = -2.12194440e-4f;
constexpr float kExpPolynomial[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                    4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
// The vector paths' steps one element at a time (their multiply-adds fused by name).
float expTwin(float x);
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
