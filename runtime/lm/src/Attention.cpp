#include "Attention.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "quorvel/runtime/DType.h"

namespace quorvel::lm::kernels {

namespace {
inline std::size_t keyIndex(int headDim, int position, int dimension) {
    const std::size_t block = std::size_t(position / kKeyBlock);
    return (block * headDim + std::size_t(dimension)) * kKeyBlock + std::size_t(position % kKeyBlock);
}

// Asks for the first key block and the first value rows at once. One thread's pass over a head is
// bound by memory latency more than by bandwidth, and the hardware prefetcher takes a while to see
// each new stream; the values' stream would otherwise start cold after all the scores.
void requestStart(int headDim, const AttentionSpan& cache) {
    constexpr int kLine = 64;
    const int positions = std::min(cache.positions, kKeyBlock);
    const auto request = [](const void* begin, std::size_t bytes) {
        for (std::size_t b = 0; b < bytes; b += kLine)
            __builtin_prefetch(static_cast<const char*>(begin) + b, 0, 3);
    };
    request(cache.keys, std::size_t(kKeyBlock) * headDim * sizeof(std::uint16_t));
    for (int j = 0; j < positions; ++j)
        request(cache.values + std::size_t(j) * cache.valueStride, std::size_t(headDim) * sizeof(std::uint16_t));
}

void attendWith(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                float* out, float* totals, Isa isa) {
    requestStart(headDim, cache);
    if (isa == Isa::Avx512 && detail::attendOneAvx512(q, group, headDim, cache, scale, scores, out, totals))
        return;
    if (isa != Isa::Scalar && detail::attendOneAvx2(q, group, headDim, cache, scale, scores, out, totals))
        return;
    detail::attendOneScalar(q, group, headDim, cache, scale, scores, out, totals);
}
} // namespace

void storeKey(std::uint16_t* keys, int headDim, int position, const float* key) {
    for (int i = 0; i < headDim; ++i)
        keys[keyIndex(headDim, position, i)] = runtime::floatToHalf(key[i]);
}

void storeValue(std::uint16_t* values, int headDim, int position, const float* value) {
    std::uint16_t* row = values + std::size_t(position) * headDim;
    for (int i = 0; i < headDim; ++i)
        row[i] = runtime::floatToHalf(value[i]);
}

void unpackKeys(const std::uint16_t* keys, int headDim, int positions, float* rows) {
    for (int j = 0; j < positions; ++j)
        for (int i = 0; i < headDim; ++i)
            rows[std::size_t(j) * headDim + std::size_t(i)] =
                runtime::halfToFloat(keys[keyIndex(headDim, j, i)]);
}

void unpackValues(const std::uint16_t* values, int headDim, int positions, float* rows) {
    runtime::convertToFloat(runtime::DType::F16, values, std::size_t(positions) * headDim, rows);
}

void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa) {
    attendWith(q, group, headDim, cache, scale, scores, out, nullptr, isa);
}

PositionRanges splitPositions(int positions) {
    if (positions <= kRangePositions) return {1, std::max(positions, 1)};
    // As many ranges as kRangePositions makes, evened out to whole key blocks; the rounding up can
    // leave one range fewer.
    const int wanted = (positions + kRangePositions - 1) / kRangePositions;
    const int even = (positions + wanted - 1) / wanted;
    const int size = (even + kKeyBlock - 1) / kKeyBlock * kKeyBlock;
    return {(positions + size - 1) / size, size};
}

void attendPart(const float* q, int group, int headDim, const AttentionSpan& cache, int first, int end,
                float scale, float* scores, float* part, Isa isa) {
    // A range starting on a block boundary is a cache of its own: its keys' blocks start there.
    const auto from = [&](int position, int positions) {
        return AttentionSpan{cache.keys + std::size_t(position) * headDim,
                             cache.values + std::size_t(position) * cache.valueStride, cache.valueStride,
                             positions};
    };
    // The next range's start too: the same thread often takes it next, and then its streams start warm.
    if (end < cache.positions) requestStart(headDim, from(end, cache.positions - end));
    const AttentionSpan range = from(first, end - first);
    attendWith(q, group, headDim, range, scale, scores, part, part + std::size_t(group) * headDim, isa);
}

void mergeParts(const float* parts, int count, int group, int headDim, float* out) {
    const std::size_t stride = partFloats(group, headDim), totals = std::size_t(group) * headDim;
    for (int h = 0; h < group; ++h) {
        float peak = -std::numeric_limits<float>::infinity();
        for (int r = 0; r < count; ++r)
            peak = std::max(peak, parts[std::size_t(r) * stride + totals + std::size_t(h)]);
        // Each range's exponentials were taken against its own peak: rescale them to the common one.
        double sum = 0.0;
        for (int r = 0; r < count; ++r) {
            const float* part = parts + std::size_t(r) * stride;
            sum += double(part[totals + std::size_t(group + h)]) *
                   std::exp(double(part[totals + std::size_t(h)]) - double(peak));
        }
        float* row = out + std::size_t(h) * headDim;
        std::fill(row, row + headDim, 0.0f);
        for (int r = 0; r < count; ++r) {
            const float* part = parts + std::size_t(r) * stride;
            const float weight = float(std::exp(double(part[totals + std::size_t(h)]) - double(peak)) / sum);
            const float* values = part + std::size_t(h) * headDim;
            for (int i = 0; i < headDim; ++i)
                row[i] += weight * values[i];
        }
    }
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

float expScalar(float x) {
    if (std::isnan(x)) return x;
    if (x < kExpLowest) return 0.0f;
    x = std::min(x, kExpHighest);
    const float n = std::nearbyint(x * kLog2e);
    const float r = (x - n * kLn2High) - n * kLn2Low;
    float p = kExpPoly[0];
    for (std::size_t i = 1; i < std::size(kExpPoly); ++i)
        p = p * r + kExpPoly[i];
    const float y = (p * r) * r + (r + 1.0f);
    return y * std::bit_cast<float>(std::uint32_t(int(n) + 127) << 23);
}

void softmaxRowsScalar(float* scores, int group, int positions, float scale, float* totals) {
    for (int h = 0; h < group; ++h) {
        float* row = scores + std::size_t(h) * positions;
        float peak = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < positions; ++j)
            peak = std::max(peak, row[j] * scale);
        double sum = 0.0;
        for (int j = 0; j < positions; ++j) {
            row[j] = expScalar(row[j] * scale - peak);
            sum += row[j];
        }
        if (totals) {
            totals[h] = peak;
            totals[group + h] = float(sum);
            continue;
        }
        const float inverse = float(1.0 / sum);
        for (int j = 0; j < positions; ++j)
            row[j] *= inverse;
    }
}

void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out, float* totals) {
    const int n = cache.positions;
    for (int j = 0; j < n; ++j)
        for (int h = 0; h < group; ++h) {
            float dot = 0.0f;
            for (int i = 0; i < headDim; ++i)
                dot += q[h * headDim + i] * runtime::halfToFloat(cache.keys[keyIndex(headDim, j, i)]);
            scores[std::size_t(h) * n + j] = dot;
        }
    softmaxRowsScalar(scores, group, n, scale, totals);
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
