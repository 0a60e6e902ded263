#include "VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#include "quorvel/runtime/KernelLevel.h"
#include "quorvel/runtime/LaneSums.h"
#include "quorvel/runtime/VectorExp.h"

// GCC 12's AVX-512 headers start many float intrinsics from a deliberately undefined vector, which
// its own uninitialised-value warnings then report at every use; nothing here reads one.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace quorvel::asr {

bool vectorKernelsUseAvx512() {
    return runtime::kernelLevel() == runtime::KernelLevel::Avx512;
}

bool vectorKernelsUseAvx2() {
    return runtime::kernelLevel() >= runtime::KernelLevel::Avx2;
}

namespace scalar {

void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
             float* out) {
    for (int c = 0; c < channels; ++c)
        out[c] = bias[c];
    for (int t = 0; t < count; ++t)
        if (const float* v = in[t])
            for (int c = 0; c < channels; ++c)
                out[c] += taps[std::size_t(t) * std::size_t(channels) + std::size_t(c)] * v[c];
}

void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,
                            int channels, float* out) {
    for (int c = 0; c < channels; ++c) {
        float sum = bias[c];
        for (int t = 0; t < count; ++t)
            sum += taps[std::size_t(t) * std::size_t(channels) + std::size_t(c)] * values[t];
        out[c] = std::max(sum, 0.0f);
    }
}

void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    for (std::size_t r = 0; r < count; ++r, rows += channels)
        for (int c = 0; c < channels; ++c)
            rows[c] = std::max(rows[c] + bias[c], 0.0f);
}

void siluInPlace(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        x[i] = x[i] / (1.0f + std::exp(-x[i]));
}

void gate(const float* a, const float* g, int n, float* out) {
    for (int c = 0; c < n; ++c)
        out[c] = a[c] / (1.0f + std::exp(-g[c]));
}

void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out) {
    double mean = 0.0, var = 0.0;
    for (int i = 0; i < n; ++i)
        mean += x[i];
    mean /= n;
    for (int i = 0; i < n; ++i)
        var += (x[i] - mean) * (x[i] - mean);
    const float inv = float(1.0 / std::sqrt(var / n + 1e-5));
    for (int i = 0; i < n; ++i)
        out[i] = (x[i] - float(mean)) * inv * gamma[i] + beta[i];
}

void addScaled(float* x, const float* y, std::size_t n, float weight) {
    for (std::size_t i = 0; i < n; ++i)
        x[i] += weight * y[i];
}

void softmaxWithBias(float* row, const float* rel, int n, float scale) {
    float peak = -INFINITY;
    for (int j = 0; j < n; ++j) {
        row[j] = (row[j] + rel[j]) * scale;
        peak = std::max(peak, row[j]);
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j)
        sum += (row[j] = std::exp(row[j] - peak));
    const float inv = 1.0f / sum;
    for (int j = 0; j < n; ++j)
        row[j] *= inv;
}

} // namespace scalar

namespace avx2 {

#define QV_AVX2 __attribute__((target("avx2,fma")))

namespace {
// Lanes [0, left) of eight, for masked loads and stores of a row's tail.
QV_AVX2 inline __m256i tailMask(std::size_t left) {
    const int lanes = int(std::min<std::size_t>(left, 8));
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
QV_AVX2 inline __m256 load(const float* p, __m256i m) {
    return _mm256_maskload_ps(p, m);
}
} // namespace

QV_AVX2 void siluInPlace(float* x, std::size_t n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    for (std::size_t i = 0; i < n; i += 8) {
        const __m256i m = tailMask(n - i);
        const __m256 v = load(x + i, m);
        const __m256 e = runtime::exp8(_mm256_sub_ps(_mm256_setzero_ps(), v));
        _mm256_maskstore_ps(x + i, m, _mm256_div_ps(v, _mm256_add_ps(one, e)));
    }
}

QV_AVX2 void gate(const float* a, const float* g, int n, float* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int c = 0; c < n; c += 8) {
        const __m256i m = tailMask(std::size_t(n - c));
        const __m256 e = runtime::exp8(_mm256_sub_ps(_mm256_setzero_ps(), load(g + c, m)));
        _mm256_maskstore_ps(out + c, m, _mm256_div_ps(load(a + c, m), _mm256_add_ps(one, e)));
    }
}

QV_AVX2 void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out) {
    // Two passes in float, as the AVX-512 version takes them.
    __m256 sum = _mm256_setzero_ps();
    for (int i = 0; i < n; i += 8)
        sum = _mm256_add_ps(sum, load(x + i, tailMask(std::size_t(n - i))));
    const float mean = runtime::laneSum(sum) / float(n);
    const __m256 mv = _mm256_set1_ps(mean);
    __m256 squares = _mm256_setzero_ps();
    for (int i = 0; i < n; i += 8) {
        const __m256i m = tailMask(std::size_t(n - i));
        const __m256 d = _mm256_and_ps(_mm256_sub_ps(load(x + i, m), mv), _mm256_castsi256_ps(m));
        squares = _mm256_fmadd_ps(d, d, squares);
    }
    const __m256 iv = _mm256_set1_ps(1.0f / std::sqrt(runtime::laneSum(squares) / float(n) + 1e-5f));
    for (int i = 0; i < n; i += 8) {
        const __m256i m = tailMask(std::size_t(n - i));
        const __m256 d = _mm256_mul_ps(_mm256_sub_ps(load(x + i, m), mv), iv);
        _mm256_maskstore_ps(out + i, m, _mm256_fmadd_ps(d, load(gamma + i, m), load(beta + i, m)));
    }
}

QV_AVX2 void addScaled(float* x, const float* y, std::size_t n, float weight) {
    const __m256 w = _mm256_set1_ps(weight);
    for (std::size_t i = 0; i < n; i += 8) {
        const __m256i m = tailMask(n - i);
        _mm256_maskstore_ps(x + i, m, _mm256_fmadd_ps(w, load(y + i, m), load(x + i, m)));
    }
}

QV_AVX2 void softmaxWithBias(float* row, const float* rel, int n, float scale) {
    const __m256 s = _mm256_set1_ps(scale), lowest = _mm256_set1_ps(-INFINITY);
    __m256 peak = lowest;
    for (int j = 0; j < n; j += 8) {
        const __m256i m = tailMask(std::size_t(n - j));
        const __m256 v = _mm256_mul_ps(_mm256_add_ps(load(row + j, m), load(rel + j, m)), s);
        _mm256_maskstore_ps(row + j, m, v);
        peak = _mm256_max_ps(peak, _mm256_blendv_ps(lowest, v, _mm256_castsi256_ps(m)));
    }
    const __m256 top = _mm256_set1_ps(runtime::laneMax(peak));
    __m256 sum = _mm256_setzero_ps();
    for (int j = 0; j < n; j += 8) {
        const __m256i m = tailMask(std::size_t(n - j));
        const __m256 e =
            _mm256_and_ps(runtime::exp8(_mm256_sub_ps(load(row + j, m), top)), _mm256_castsi256_ps(m));
        _mm256_maskstore_ps(row + j, m, e);
        sum = _mm256_add_ps(sum, e);
    }
    const __m256 inv = _mm256_set1_ps(1.0f / runtime::laneSum(sum));
    for (int j = 0; j < n; j += 8) {
        const __m256i m = tailMask(std::size_t(n - j));
        _mm256_maskstore_ps(row + j, m, _mm256_mul_ps(load(row + j, m), inv));
    }
}

QV_AVX2 void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
                     float* out) {
    for (int c = 0; c < channels; c += 8) {
        const __m256i m = tailMask(std::size_t(channels - c));
        __m256 sum = load(bias + c, m);
        for (int t = 0; t < count; ++t)
            if (const float* v = in[t])
                sum = _mm256_fmadd_ps(load(taps + std::size_t(t) * std::size_t(channels) + std::size_t(c), m),
                                      load(v + c, m), sum);
        _mm256_maskstore_ps(out + c, m, sum);
    }
}

QV_AVX2 void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,
                                    int channels, float* out) {
    for (int c = 0; c < channels; c += 8) {
        const __m256i m = tailMask(std::size_t(channels - c));
        __m256 sum = load(bias + c, m);
        for (int t = 0; t < count; ++t)
            sum = _mm256_fmadd_ps(load(taps + std::size_t(t) * std::size_t(channels) + std::size_t(c), m),
                                  _mm256_set1_ps(values[t]), sum);
        _mm256_maskstore_ps(out + c, m, _mm256_max_ps(sum, _mm256_setzero_ps()));
    }
}

QV_AVX2 void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    for (std::size_t r = 0; r < count; ++r, rows += channels)
        for (int c = 0; c < channels; c += 8) {
            const __m256i m = tailMask(std::size_t(channels - c));
            const __m256 v = _mm256_add_ps(load(rows + c, m), load(bias + c, m));
            _mm256_maskstore_ps(rows + c, m, _mm256_max_ps(v, _mm256_setzero_ps()));
        }
}

#undef QV_AVX2

} // namespace avx2

namespace avx512 {

#define QV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,fma")))

namespace {
QV_AVX512 inline __mmask16 tailMask(int left) {
    return left >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << left) - 1);
}
} // namespace

QV_AVX512 void siluInPlace(float* x, std::size_t n) {
    const __m512 one = _mm512_set1_ps(1.0f);
    for (std::size_t i = 0; i < n; i += 16) {
        const __mmask16 m = tailMask(int(std::min<std::size_t>(n - i, 16)));
        const __m512 v = _mm512_maskz_loadu_ps(m, x + i);
        const __m512 e = runtime::exp16(_mm512_sub_ps(_mm512_setzero_ps(), v));
        _mm512_mask_storeu_ps(x + i, m, _mm512_div_ps(v, _mm512_add_ps(one, e)));
    }
}

QV_AVX512 void gate(const float* a, const float* g, int n, float* out) {
    const __m512 one = _mm512_set1_ps(1.0f);
    for (int c = 0; c < n; c += 16) {
        const __mmask16 m = tailMask(n - c);
        const __m512 e = runtime::exp16(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_maskz_loadu_ps(m, g + c)));
        _mm512_mask_storeu_ps(out + c, m,
                              _mm512_div_ps(_mm512_maskz_loadu_ps(m, a + c), _mm512_add_ps(one, e)));
    }
}

QV_AVX512 void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out) {
    // Two passes (mean, then the squared deviations from it) in float: 16 running sums of at most
    // a few hundred terms each, well inside the float tolerance of the rest of the encoder.
    __m512 sum = _mm512_setzero_ps();
    for (int i = 0; i < n; i += 16)
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(tailMask(n - i), x + i));
    const float mean = _mm512_reduce_add_ps(sum) / float(n);
    const __m512 mv = _mm512_set1_ps(mean);
    __m512 squares = _mm512_setzero_ps();
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = tailMask(n - i);
        const __m512 d = _mm512_maskz_sub_ps(m, _mm512_maskz_loadu_ps(m, x + i), mv);
        squares = _mm512_fmadd_ps(d, d, squares);
    }
    const float inv = 1.0f / std::sqrt(_mm512_reduce_add_ps(squares) / float(n) + 1e-5f);
    const __m512 iv = _mm512_set1_ps(inv);
    for (int i = 0; i < n; i += 16) {
        const __mmask16 m = tailMask(n - i);
        const __m512 d = _mm512_mul_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, x + i), mv), iv);
        _mm512_mask_storeu_ps(
            out + i, m,
            _mm512_fmadd_ps(d, _mm512_maskz_loadu_ps(m, gamma + i), _mm512_maskz_loadu_ps(m, beta + i)));
    }
}

QV_AVX512 void addScaled(float* x, const float* y, std::size_t n, float weight) {
    const __m512 w = _mm512_set1_ps(weight);
    for (std::size_t i = 0; i < n; i += 16) {
        const __mmask16 m = tailMask(int(std::min<std::size_t>(n - i, 16)));
        _mm512_mask_storeu_ps(
            x + i, m, _mm512_fmadd_ps(w, _mm512_maskz_loadu_ps(m, y + i), _mm512_maskz_loadu_ps(m, x + i)));
    }
}

QV_AVX512 void softmaxWithBias(float* row, const float* rel, int n, float scale) {
    const __m512 s = _mm512_set1_ps(scale);
    __m512 peak = _mm512_set1_ps(-INFINITY);
    for (int j = 0; j < n; j += 16) {
        const __mmask16 m = tailMask(n - j);
        const __m512 v = _mm512_mul_ps(
            _mm512_add_ps(_mm512_maskz_loadu_ps(m, row + j), _mm512_maskz_loadu_ps(m, rel + j)), s);
        _mm512_mask_storeu_ps(row + j, m, v);
        peak = _mm512_mask_max_ps(peak, m, peak, v);
    }
    const __m512 top = _mm512_set1_ps(_mm512_reduce_max_ps(peak));
    __m512 sum = _mm512_setzero_ps();
    for (int j = 0; j < n; j += 16) {
        const __mmask16 m = tailMask(n - j);
        const __m512 e = runtime::exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(m, row + j), top));
        _mm512_mask_storeu_ps(row + j, m, e);
        sum = _mm512_mask_add_ps(sum, m, sum, e);
    }
    const __m512 inv = _mm512_set1_ps(1.0f / _mm512_reduce_add_ps(sum));
    for (int j = 0; j < n; j += 16) {
        const __mmask16 m = tailMask(n - j);
        _mm512_mask_storeu_ps(row + j, m, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, row + j), inv));
    }
}

QV_AVX512 void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
                       float* out) {
    // One chunk of 16 channels at a time, all taps into one register.
    for (int c = 0; c < channels; c += 16) {
        const __mmask16 m = tailMask(channels - c);
        __m512 sum = _mm512_maskz_loadu_ps(m, bias + c);
        for (int t = 0; t < count; ++t)
            if (const float* v = in[t])
                sum = _mm512_fmadd_ps(
                    _mm512_maskz_loadu_ps(m, taps + std::size_t(t) * std::size_t(channels) + std::size_t(c)),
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
            sum = _mm512_fmadd_ps(
                _mm512_maskz_loadu_ps(m, taps + std::size_t(t) * std::size_t(channels) + std::size_t(c)),
                _mm512_set1_ps(values[t]), sum);
        _mm512_mask_storeu_ps(out + c, m, _mm512_max_ps(sum, _mm512_setzero_ps()));
    }
}

QV_AVX512 void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    for (std::size_t r = 0; r < count; ++r, rows += channels)
        for (int c = 0; c < channels; c += 16) {
            const __mmask16 m = tailMask(channels - c);
            const __m512 v =
                _mm512_add_ps(_mm512_maskz_loadu_ps(m, rows + c), _mm512_maskz_loadu_ps(m, bias + c));
            _mm512_mask_storeu_ps(rows + c, m, _mm512_max_ps(v, _mm512_setzero_ps()));
        }
}

} // namespace avx512

void siluInPlace(float* x, std::size_t n) {
    if (vectorKernelsUseAvx512())
        avx512::siluInPlace(x, n);
    else if (vectorKernelsUseAvx2())
        avx2::siluInPlace(x, n);
    else
        scalar::siluInPlace(x, n);
}

void gate(const float* a, const float* g, int n, float* out) {
    if (vectorKernelsUseAvx512())
        avx512::gate(a, g, n, out);
    else if (vectorKernelsUseAvx2())
        avx2::gate(a, g, n, out);
    else
        scalar::gate(a, g, n, out);
}

void layerNormRow(const float* x, int n, const float* gamma, const float* beta, float* out) {
    if (vectorKernelsUseAvx512())
        avx512::layerNormRow(x, n, gamma, beta, out);
    else if (vectorKernelsUseAvx2())
        avx2::layerNormRow(x, n, gamma, beta, out);
    else
        scalar::layerNormRow(x, n, gamma, beta, out);
}

void addScaled(float* x, const float* y, std::size_t n, float weight) {
    if (vectorKernelsUseAvx512())
        avx512::addScaled(x, y, n, weight);
    else if (vectorKernelsUseAvx2())
        avx2::addScaled(x, y, n, weight);
    else
        scalar::addScaled(x, y, n, weight);
}

void softmaxWithBias(float* row, const float* rel, int n, float scale) {
    if (vectorKernelsUseAvx512())
        avx512::softmaxWithBias(row, rel, n, scale);
    else if (vectorKernelsUseAvx2())
        avx2::softmaxWithBias(row, rel, n, scale);
    else
        scalar::softmaxWithBias(row, rel, n, scale);
}

void sumTaps(const float* const* in, int count, const float* taps, const float* bias, int channels,
             float* out) {
    if (vectorKernelsUseAvx512())
        avx512::sumTaps(in, count, taps, bias, channels, out);
    else if (vectorKernelsUseAvx2())
        avx2::sumTaps(in, count, taps, bias, channels, out);
    else
        scalar::sumTaps(in, count, taps, bias, channels, out);
}

void sumScalarTapsRectified(const float* values, int count, const float* taps, const float* bias,
                            int channels, float* out) {
    if (vectorKernelsUseAvx512())
        avx512::sumScalarTapsRectified(values, count, taps, bias, channels, out);
    else if (vectorKernelsUseAvx2())
        avx2::sumScalarTapsRectified(values, count, taps, bias, channels, out);
    else
        scalar::sumScalarTapsRectified(values, count, taps, bias, channels, out);
}

void addBiasRectify(float* rows, std::size_t count, const float* bias, int channels) {
    if (vectorKernelsUseAvx512())
        avx512::addBiasRectify(rows, count, bias, channels);
    else if (vectorKernelsUseAvx2())
        avx2::addBiasRectify(rows, count, bias, channels);
    else
        scalar::addBiasRectify(rows, count, bias, channels);
}

} // namespace quorvel::asr
