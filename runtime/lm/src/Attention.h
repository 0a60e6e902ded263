#pragma once
// Attention of one new token against the key-value cache, with AVX2 and AVX-512 paths chosen at run
// time and a scalar twin that computes the same sums (tests cross-check them).
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// One head's keys sit in blocks of kKeyBlock positions, each block dimension by dimension (the
// block's kKeyBlock elements of dimension 0, then of dimension 1, ...): the scores of a block are
// then multiply-adds down the dimensions with no sum across a vector, and the keys stream in order.
constexpr int kKeyBlock = 16;
// Floats of key storage `positions` need (whole blocks).
inline std::size_t keyFloats(int positions, int headDim) {
    return std::size_t((positions + kKeyBlock - 1) / kKeyBlock) * kKeyBlock * std::size_t(headDim);
}
void storeKey(float* keys, int headDim, int position, const float* key);
// The first `positions` keys back as rows of headDim (prefill's matrix products take them so).
void unpackKeys(const float* keys, int headDim, int positions, float* rows);

// One key-value head's cache: keys as above, value j at values + j · valueStride.
struct AttentionSpan {
    const float* keys;
    const float* values;
    std::size_t valueStride;
    int positions;
};

// Attention of one new token for the `group` query heads that share one key-value head: softmax of
// scale · q·k over the cached keys, then the weighted sum of values. Reading each key and value
// once for the whole group keeps the cache traffic down. `scores` holds group × positions floats.
void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa);

namespace detail {
void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out);
// False when the head size has no path here (the caller then takes the next one down).
bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                   float* scores, float* out);
bool attendOneAvx512(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out);
// Softmax of each of the group's score rows in place (shared by every path).
void softmaxRows(float* scores, int group, int positions, float scale);
} // namespace detail

} // namespace quorvel::lm::kernels
