#include "VectorKernels.h"

#include <algorithm>
#include <immintrin.h>

// GCC 12's AVX-512 headers start many float intrinsics from a deliberately undefined vector, which
// its own uninitialised-value warnings then report at every use; nothing here reads one.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::asr {

bool vectorKernelsUseAvx512() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    }();
    return yes;
}

namespace scalar {

void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels, float* out) {
    for (int c = 0; c < channels; ++c) out[c] = bias[c];
    for (int t = 0; t < count; ++t)
        if (const float* v = in[t])
            for (int c = 0; c < channels; ++c) out[c] += taps[std::size_t(t) * std::size_t(channels) + std::size_t(c)] * v[c];
}

void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias, int channels,
                            float* out) {
    for (int c = 0; c < channels; ++c) {
        float sum = bias[c];
        for (int t = 0; t < count; ++t) sum += taps[std::size_t(t) * std::size_t(channels) + std::size_t(c)] * values[t];
        out[c] = std::max(sum, 0.0f);
    }
}

void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    for (std::size_t r = 0; r < count; ++r, rows += channels)
        for (int c = 0; c < channels; ++c) rows[c] = std::max(rows[c] + bias[c], 0.0f);
}

}  // namespace scalar

namespace avx512 {

#define QV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,fma")))

namespace {
QV_AVX512 inline __mmask16 tailMask(int left) { return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1); }
}  // namespace

QV_AVX512 void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
                       float* out) {
    // One chunk of 16 channels at a time, all taps into one register.
    for (int c = 0; c < channels; c += 16) {
        const __mmask16 m = tailMask(channels - c);
        __m512 sum = _mm512_maskz_loadu_ps(m, bias + c);
        for (int t = 0; t < count; ++t)
            if (const float* v = in[t])
                sum = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, taps + std::size_t(t) * std::size_t(channels) + std::size_t(c)),
                                      _mm512_maskz_loadu_ps(m, v + c), sum);
        _mm512_mask_storeu_ps(out + c, m, sum);
    }
}

QV_AVX512 void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,
                                      int channels, float* out) {
    for (int c = 0; c < channels; c += 16) {
        const __mmask16 m = tailMask(channels - c);
        __m512 sum = _mm512_maskz_loadu_ps(m, bias + c);
        for (int t = 0; t < count; ++t)
            sum = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, taps + std::size_t(t) * std::size_t(channels) + std::size_t(c)),
                                  _mm512_set1_ps(values[t]), sum);
        _mm512_mask_storeu_ps(out + c, m, _mm512_max_ps(sum, _mm512_setzero_ps()));
    }
}

QV_AVX512 void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    for (std::size_t r = 0; r < count; ++r, rows += channels)
        for (int c = 0; c < channels; c += 16) {
            const __mmask16 m = tailMask(channels - c);
            const __m512 v = _mm512_add_ps(_mm512_maskz_loadu_ps(m, rows + c), _mm512_maskz_loadu_ps(m, bias + c));
            _mm512_mask_storeu_ps(rows + c, m, _mm512_max_ps(v, _mm512_setzero_ps()));
        }
}

}  // namespace avx512

void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels, float* out) {
    if (vectorKernelsUseAvx512()) avx512::sumTaps(in, count, taps, bias, channels, out);
    else scalar::sumTaps(in, count, taps, bias, channels, out);
}

void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias, int channels,
                            float* out) {
    if (vectorKernelsUseAvx512()) avx512::sumScalarTapsRectified(values, count, taps, bias, channels, out);
    else scalar::sumScalarTapsRectified(values, count, taps, bias, channels, out);
}

void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    if (vectorKernelsUseAvx512()) avx512::addBiasRectify(rows, count, bias, channels);
    else scalar::addBiasRectify(rows, count, bias, channels);
}

}  // namespace quorvel::asr
