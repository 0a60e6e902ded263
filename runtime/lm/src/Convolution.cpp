#include "Convolution.h"

#include <cstddef>

namespace quorvel::lm::kernels {

void convolveTaps(const float* taps, int kernel, int channels, float* window, const float* input, float* out,
                  int c0, int c1, Isa isa) {
    switch (isa) {
    case Isa::Avx512:
        return detail::convolveTapsAvx512(taps, kernel, channels, window, input, out, c0, c1);
    case Isa::AvxVnni:
    case Isa::Avx2:
        return detail::convolveTapsAvx2(taps, kernel, channels, window, input, out, c0, c1);
    case Isa::Scalar:
        return detail::convolveTapsScalar(taps, kernel, channels, window, input, out, c0, c1);
    }
}

namespace detail {

void convolveTapsScalar(const float* taps, int kernel, int channels, float* window, const float* input,
                        float* out, int c0, int c1) {
    const std::size_t stride = std::size_t(channels);
    for (int c = c0; c < c1; ++c) {
        float sum = 0.0f;
        for (int j = 0; j + 1 < kernel; ++j)
            sum += taps[j * stride + c] * window[j * stride + c];
        sum += taps[std::size_t(kernel - 1) * stride + c] * input[c];
        for (int j = 0; j + 2 < kernel; ++j)
            window[j * stride + c] = window[(j + 1) * stride + c];
        if (kernel > 1) window[std::size_t(kernel - 2) * stride + c] = input[c];
        out[c] = sum;
    }
}

} // namespace detail

} // namespace quorvel::lm::kernels
