#include "Attention.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "quorvel/runtime/DType.h"
#include "quorvel/runtime/VectorExp.h"

namespace quorvel::lm::kernels {

namespace {
inline std::size_t keyIndex(int headDim, int position, int dimension) {
    const std::size_t block = std::size_t(position / kKeyBlock);
    return (block * headDim + std::size_t(dimension)) * kKeyBlock + std::size_t(position % kKeyBlock);
}
} // namespace

namespace {
void widen(const std::uint16_t* halves, std::size_t count, float* out, Isa isa) {
    if (isa == Isa::Scalar)
        detail::widenScalar(halves, count, out);
    else
        detail::widenF16c(halves, count, out);
}

void narrow(const float* x, std::size_t count, std::uint16_t* out, Isa isa) {
    if (isa == Isa::Scalar)
        detail::narrowScalar(x, count, out);
    else
        detail::narrowF16c(x, count, out);
}
} // namespace

void storeKey(std::uint16_t* keys, int headDim, int position, const float* key, Isa isa) {
    // Rounded a piece at a time, then spread kKeyBlock apart.
    constexpr int kPiece = 64;
    std::uint16_t halves[kPiece];
    std::uint16_t* at = keys + keyIndex(headDim, position, 0);
    for (int i0 = 0; i0 < headDim; i0 += kPiece) {
        const int count = std::min(kPiece, headDim - i0);
        narrow(key + i0, std::size_t(count), halves, isa);
        for (int i = 0; i < count; ++i)
            at[std::size_t(i0 + i) * kKeyBlock] = halves[i];
    }
}

void storeValue(std::uint16_t* values, int headDim, int position, const float* value, Isa isa) {
    narrow(value, std::size_t(headDim), values + std::size_t(position) * headDim, isa);
}

void widenKeys(const std::uint16_t* keys, int headDim, int positions, float* byDimension, std::size_t stride,
               Isa isa) {
    for (int j0 = 0; j0 < positions; j0 += kKeyBlock) {
        const std::uint16_t* block = keys + std::size_t(j0) * headDim;
        const std::size_t count = std::size_t(std::min(kKeyBlock, positions - j0));
        for (int i = 0; i < headDim; ++i)
            widen(block + std::size_t(i) * kKeyBlock, count, byDimension + std::size_t(i) * stride + j0, isa);
    }
}

void widenValues(const std::uint16_t* values, int headDim, int positions, float* rows, Isa isa) {
    widen(values, std::size_t(positions) * headDim, rows, isa);
}

void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa) {
    if (isa == Isa::Avx512 && detail::attendOneAvx512(q, group, headDim, cache, scale, scores, out)) return;
    if (isa != Isa::Scalar && detail::attendOneAvx2(q, group, headDim, cache, scale, scores, out)) return;
    detail::attendOneScalar(q, group, headDim, cache, scale, scores, out);
}

void softmaxRows(float* scores, int group, int positions, float scale, Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return detail::softmaxRowsScalar(scores, group, positions, scale);
    case Isa::Avx512:
        return detail::softmaxRowsAvx512(scores, group, positions, scale);
    default:
        return detail::softmaxRowsAvx2(scores, group, positions, scale);
    }
}

namespace detail {

void widenScalar(const std::uint16_t* halves, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = runtime::halfToFloat(halves[i]);
}

void narrowScalar(const float* x, std::size_t count, std::uint16_t* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = runtime::floatToHalf(x[i]);
}

void softmaxRowsScalar(float* scores, int group, int positions, float scale) {
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        float peak = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j)
            peak = std::max(peak, row[j] * scale);
        double sum = 0.0;
        for (int j = 0; j < positions; ++j) {
            row[j] = runtime::expTwin(row[j] * scale - peak);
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
                dot += q[h * headDim + i] * runtime::halfToFloat(cache.keys[keyIndex(headDim, j, i)]);
            scores[std::size_t(h) * n + j] = dot;
        }
    softmaxRowsScalar(scores, group, n, scale);
    std::fill(out, out + std::size_t(group) * headDim, 0.0f);
    for (int j = 0; j < n; ++j) {
        const std::uint16_t* value = cache.values + std::size_t(j) * cache.valueStride;
        for (int h = 0; h < group; ++h) {
            const float p = scores[std::size_t(h) * n + j];
            for (int i = 0; i < headDim; ++i)
                out[h * headDim + i] += p * runtime::halfToFloat(value[i]);
        }
    }
}

} // namespace detail
} // namespace quorvel::lm::kernels
