// The AVX2 and AVX-512 paths of the convolution's tap sums, compiled for those instruction sets
// function by function; callers reach them only after the CPU check. Channels past the last whole
// vector go through the scalar twin, which takes the same steps.
#include "Convolution.h"

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>

namespace quorvel::lm::kernels::detail {

namespace {

// One vector of channels from c on: the sum starts from zero as the twin's does (−0 + 0 is +0).
#define QV_CONVOLVE_VECTOR(V, LOAD, STORE, ZERO, ADD, MUL)                                                   \
    V sum = ZERO;                                                                                            \
    for (int j = 0; j + 1 < kernel; ++j)                                                                     \
        sum = ADD(sum, MUL(LOAD(taps + j * stride + c), LOAD(window + j * stride + c)));                     \
    const V x = LOAD(input + c);                                                                             \
    sum = ADD(sum, MUL(LOAD(taps + std::size_t(kernel - 1) * stride + c), x));                               \
    for (int j = 0; j + 2 < kernel; ++j)                                                                     \
        STORE(window + j * stride + c, LOAD(window + (j + 1) * stride + c));                                 \
    if (kernel > 1) STORE(window + std::size_t(kernel - 2) * stride + c, x);                                 \
    STORE(out + c, sum);

} // namespace

__attribute__((target("avx2"))) void convolveTapsAvx2(const float* taps, int kernel, int channels,
                                                      float* window, const float* input, float* out, int c0,
                                                      int c1) {
    const std::size_t stride = std::size_t(channels);
    int c = c0;
    for (; c + 8 <= c1; c += 8) {
        QV_CONVOLVE_VECTOR(__m256, _mm256_loadu_ps, _mm256_storeu_ps, _mm256_setzero_ps(), _mm256_add_ps,
                           _mm256_mul_ps)
    }
    convolveTapsScalar(taps, kernel, channels, window, input, out, c, c1);
}

__attribute__((target("avx512f,avx2"))) void convolveTapsAvx512(const float* taps, int kernel, int channels,
                                                                float* window, const float* input, float* out,
                                                                int c0, int c1) {
    const std::size_t stride = std::size_t(channels);
    int c = c0;
    for (; c + 16 <= c1; c += 16) {
        QV_CONVOLVE_VECTOR(__m512, _mm512_loadu_ps, _mm512_storeu_ps, _mm512_setzero_ps(), _mm512_add_ps,
                           _mm512_mul_ps)
    }
    convolveTapsAvx2(taps, kernel, channels, window, input, out, c, c1);
}

} // namespace quorvel::lm::kernels::detail

#else

namespace quorvel::lm::kernels::detail {
void convolveTapsAvx2(const float* taps, int kernel, int channels, float* window, const float* input,
                      float* out, int c0, int c1) {
    convolveTapsScalar(taps, kernel, channels, window, input, out, c0, c1);
}
void convolveTapsAvx512(const float* taps, int kernel, int channels, float* window, const float* input,
                        float* out, int c0, int c1) {
    convolveTapsScalar(taps, kernel, channels, window, input, out, c0, c1);
}
} // namespace quorvel::lm::kernels::detail

#endif
