/*
 * Applies SiLU, SiLU times y, or sigmoid times y to float arrays, with the instruction set picked
 * by the caller's Isa argument. Each public function only dispatches; the scalar loops in detail
 * do the arithmetic that the vector paths must match bit for bit. Off x86-64 the vector entry
 * points forward to those loops, so the dispatch needs no platform checks.
 */
#include "Elementwise.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvel::lm::kernels {

// No default case: an Isa value without a case would return with out unwritten.
void silu(const float* x, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::siluAvx512(x, out, n);
    // AVX-VNNI adds only integer instructions, so it shares the AVX2 float path.
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::siluAvx2(x, out, n);
    case Isa::Scalar:
        return detail::siluScalar(x, out, n);
    }
}

void siluTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::siluTimesAvx512(x, y, out, n);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::siluTimesAvx2(x, y, out, n);
    case Isa::Scalar:
        return detail::siluTimesScalar(x, y, out, n);
    }
}

void sigmoidTimes(const float* x, const float* y, float* out, std::size_t n, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::sigmoidTimesAvx512(x, y, out, n);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::sigmoidTimesAvx2(x, y, out, n);
    case Isa::Scalar:
        return detail::sigmoidTimesScalar(x, y, out, n);
    }
}

namespace detail {

void siluScalar(const float* x, float* out, std::size_t n) {
    // Element i is read before it is written and no other is touched, which lets out be x itself.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = x[i] / (1.0f + runtime::expTwin(-x[i]));
}

void siluTimesScalar(const float* x, const float* y, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Divide first, then multiply by y, as gated8 and gated16 do; another order could round
        // differently.
        const float silu = x[i] / (1.0f + runtime::expTwin(-x[i]));
        out[i] = silu * y[i];
    }
}

// y is the numerator, so there is one division and no separate product: x = 0, y = 3 gives 3 / (1
// + 1) = 1.5.
void sigmoidTimesScalar(const float* x, const float* y, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = y[i] / (1.0f + runtime::expTwin(-x[i]));
}

#if !defined(__x86_64__)
void siluAvx2(const float* x, float* out, std::size_t n) {
    siluScalar(x, out, n);
}
void siluAvx512(const float* x, float* out, std::size_t n) {
    siluScalar(x, out, n);
}
void siluTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    siluTimesScalar(x, y, out, n);
}
void siluTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    siluTimesScalar(x, y, out, n);
}
void sigmoidTimesAvx2(const float* x, const float* y, float* out, std::size_t n) {
    sigmoidTimesScalar(x, y, out, n);
}
void sigmoidTimesAvx512(const float* x, const float* y, float* out, std::size_t n) {
    sigmoidTimesScalar(x, y, out, n);
}
#endif

} // namespace detail

} // namespace quorvel::lm::kernels
