#pragma once
// The norm and rotation steps of a layer's vectors (the hidden rows, and each query and key head),
// with AVX2 and AVX-512 paths chosen at run time and a scalar twin that computes the same bits: the
// paths round each element as the scalar loops do, so decoding and the prompt pass see the same
// numbers on every path.
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// Σ x² in double, over four running sums (element i into sum i mod 4) joined as (s0 + s1) + (s2 + s3),
// the last n mod 4 elements added after them: each square is exact, so only the adds round.
double sumOfSquares(const float* x, int n, Isa isa);
// out[i] = x[i] · scale · weight[i], the product taken left to right; out may be x.
void scaleTimes(const float* x, float scale, const float* weight, int n, float* out, Isa isa);
// Elements i and i + half (i < half) turned by the angle of cosines[i] and sines[i]:
// (a, b) → (a · cos − b · sin, b · cos + a · sin).
void rotateHalves(float* x, int half, const float* cosines, const float* sines, Isa isa);

namespace detail {
double sumOfSquaresScalar(const float* x, int n);
double sumOfSquaresAvx2(const float* x, int n);
void scaleTimesScalar(const float* x, float scale, const float* weight, int n, float* out);
void scaleTimesAvx2(const float* x, float scale, const float* weight, int n, float* out);
void scaleTimesAvx512(const float* x, float scale, const float* weight, int n, float* out);
void rotateHalvesScalar(float* x, int half, const float* cosines, const float* sines);
void rotateHalvesAvx2(float* x, int half, const float* cosines, const float* sines);
void rotateHalvesAvx512(float* x, int half, const float* cosines, const float* sines);
} // namespace detail

} // namespace quorvel::lm::kernels
