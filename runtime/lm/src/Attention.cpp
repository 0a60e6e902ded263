#include "Attention.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel::lm::kernels {

namespace {
inline std::size_t keyIndex(int headDim, int position, int dimension) {
    const std::size_t block = std::size_t(position / kKeyBlock);
    return (block * headDim + std::size_t(dimension)) * kKeyBlock + std::size_t(position % kKeyBlock);
}
} // namespace

void storeKey(float* keys, int headDim, int position, const float* key) {
    for (int i = 0; i < headDim; ++i)
        keys[keyIndex(headDim, position, i)] = key[i];
}

void unpackKeys(const float* keys, int headDim, int positions, float* rows) {
    for (int j = 0; j < positions; ++j)
        for (int i = 0; i < headDim; ++i)
            rows[std::size_t(j) * headDim + std::size_t(i)] = keys[keyIndex(headDim, j, i)];
}

void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa) {
    if (isa == Isa::Avx512 && detail::attendOneAvx512(q, group, headDim, cache, scale, scores, out)) return;
    if (isa != Isa::Scalar && detail::attendOneAvx2(q, group, headDim, cache, scale, scores, out)) return;
    detail::attendOneScalar(q, group, headDim, cache, scale, scores, out);
}

namespace detail {

void softmaxRows(float* scores, int group, int positions, float scale) {
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        float peak = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j)
            peak = std::max(peak, row[j] * scale);
        double sum = 0.0;
        for (int j = 0; j < positions; ++j) {
            row[j] = std::exp(row[j] * scale - peak);
            sum += row[j];
        }
        const float inverse = float(1.0 / sum);
        for (int j = 0; j < positions; ++j)
            row[j] *= inverse;
    }
}

void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out) {
    const int n = cache.positions;
    for (int j = 0; j < n; ++j)
        for (int h = 0; h < group; ++h) {
            float dot = 0.0f;
            for (int i = 0; i < headDim; ++i)
                dot += q[h * headDim + i] * cache.keys[keyIndex(headDim, j, i)];
            scores[std::size_t(h) * n + j] = dot;
        }
    softmaxRows(scores, group, n, scale);
    std::fill(out, out + std::size_t(group) * headDim, 0.0f);
    for (int j = 0; j < n; ++j) {
        const float* value = cache.values + std::size_t(j) * cache.valueStride;
        for (int h = 0; h < group; ++h) {
            const float p = scores[std::size_t(h) * n + j];
            for (int i = 0; i < headDim; ++i)
                out[h * headDim + i] += p * value[i];
        }
    }
}

} // namespace detail
} // namespace quorvel::lm::kernels
