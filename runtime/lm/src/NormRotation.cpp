/*
 * Picks, by the caller's Isa, the path for a sum of squares, a scaled elementwise product and a
 * rotation of paired elements, and holds the scalar paths. The public functions only dispatch, and
 * the arithmetic sits behind the detail functions. Off x86-64 the vector names forward to the
 * scalar ones, so the dispatch needs no platform checks.
 */
#include "NormRotation.h"

#include "VectorSums.h"

namespace quorvel::lm::kernels {

double sumOfSquares(const float* x, int n, Isa isa) {
    // The four sums are four lanes of one AVX2 vector; a wider one would sum in another order.
    return isa == Isa::Scalar ? detail::sumOfSquaresScalar(x, n) : detail::sumOfSquaresAvx2(x, n);
}

void scaleTimes(const float* x, float scale, const float* weight, int n, float* out, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::scaleTimesAvx512(x, scale, weight, n, out);
    // VNNI adds only integer dot products, so this float work takes the AVX2 path.
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::scaleTimesAvx2(x, scale, weight, n, out);
    case Isa::Scalar:
        return detail::scaleTimesScalar(x, scale, weight, n, out);
    }
}

void rotateHalves(float* x, int half, const float* cosines, const float* sines, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::rotateHalvesAvx512(x, half, cosines, sines);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::rotateHalvesAvx2(x, half, cosines, sines);
    case Isa::Scalar:
        return detail::rotateHalvesScalar(x, half, cosines, sines);
    }
}

namespace detail {

double sumOfSquaresScalar(const float* x, int n) {
    return ops::sumOfSquares(x, n);
}

void scaleTimesScalar(const float* x, float scale, const float* weight, int n, float* out) {
    // Grouping scale * weight[i] first could round differently from the vector paths, which
    // multiply x by scale first.
    for (int i = 0; i < n; ++i)
        out[i] = x[i] * scale * weight[i];
}

void rotateHalvesScalar(float* x, int half, const float* cosines, const float* sines) {
    for (int i = 0; i < half; ++i) {
        // Both elements are read before either is written, as each result needs both: (1, 0) with
        // cosine 0 and sine 1 becomes (0, 1), but reusing the overwritten first element would give
        // (0, 0).
        const float a = x[i], b = x[i + half];
        x[i] = a * cosines[i] - b * sines[i];
        x[i + half] = b * cosines[i] + a * sines[i];
    }
}

#if !defined(__x86_64__)
double sumOfSquaresAvx2(const float* x, int n) {
    return sumOfSquaresScalar(x, n);
}
void scaleTimesAvx2(const float* x, float scale, const float* weight, int n, float* out) {
    scaleTimesScalar(x, scale, weight, n, out);
}
void scaleTimesAvx512(const float* x, float scale, const float* weight, int n, float* out) {
    scaleTimesScalar(x, scale, weight, n, out);
}
void rotateHalvesAvx2(float* x, int half, const float* cosines, const float* sines) {
    rotateHalvesScalar(x, half, cosines, sines);
}
void rotateHalvesAvx512(float* x, int half, const float* cosines, const float* sines) {
    rotateHalvesScalar(x, half, cosines, sines);
}
#endif

} // namespace detail

} // namespace quorvel::lm::kernels
