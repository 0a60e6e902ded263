#pragma once
// Attention of one new token against the key-value cache, with an AVX2 path chosen at run time and
// a scalar twin that computes the same sums (tests cross-check them).
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// Attention of one new token for the `group` query heads that share one key-value head: softmax of
// scale · q·k over `positions` cached keys (row j at keys + j · stride), then the weighted sum of
// values. Reading each key and value once for the whole group keeps the cache traffic down.
// `scores` holds group × positions floats.
struct AttentionSpan {
    const float* keys;
    const float* values;
    std::size_t stride;
    int positions;
};
void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa);

namespace detail {
void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                     float* out);
bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
                   float* out);
// Softmax of each of the group's score rows in place (shared by every path: it is not where the
// time goes).
void softmaxRows(float* scores, int group, int positions, float scale);
}  // namespace detail

}  // namespace quorvel::lm::kernels
