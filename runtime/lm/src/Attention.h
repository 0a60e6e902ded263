#pragma once
// Attention of one new token against the key-value cache, with an AVX2 path chosen at run time and
// a scalar twin that computes the same sums (tests cross-check them).
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// One key-value head's cached keys and values: row j at keys + j · stride.
struct AttentionSpan {
    const float* keys;
    const float* values;
    std::size_t stride;
    int positions;
};

// Attention of one new token for the `group` query heads that share one key-value head: softmax of
// scale · q·k over the cached keys, then the weighted sum of values. Reading each key and value
// once for the whole group keeps the cache traffic down. `scores` holds group × positions floats.
void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa);

namespace detail {
void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                     float* out);
// False when the head size has no AVX2 path (the caller then uses the scalar one).
bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                   float* out);
// Softmax of each of the group's score rows in place (shared by every path: it is not where the
// time goes).
void softmaxRows(float* scores, int group, int positions, float scale);
}  // namespace detail

}  // namespace quorvel::lm::kernels
