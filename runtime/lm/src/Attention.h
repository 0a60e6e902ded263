#pragma once
// Attention of one new token against the key-value cache, with AVX2 and AVX-512 paths chosen at run
// time and a scalar twin that computes the same sums (tests cross-check them).
#include <cstddef>
#include <cstdint>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// The cache holds keys and values as IEEE half-precision bit patterns (rounded to nearest even as
// they are stored), which halves what attention reads for every token; every path widens them to
// float before any arithmetic, so all paths see the same numbers.
//
// One head's keys sit in blocks of kKeyBlock positions, each block dimension by dimension (the
// block's kKeyBlock elements of dimension 0, then of dimension 1, ...): the scores of a block are
// then multiply-adds down the dimensions with no sum across a vector, and the keys stream in order.
constexpr int kKeyBlock = 16;
// Elements of key storage `positions` need (whole blocks).
inline std::size_t keyElements(int positions, int headDim) {
    return std::size_t((positions + kKeyBlock - 1) / kKeyBlock) * kKeyBlock * std::size_t(headDim);
}
// Every path rounds to the same halves (and widens them to the same floats), NaN payloads aside.
void storeKey(std::uint16_t* keys, int headDim, int position, const float* key, Isa isa);
void storeValue(std::uint16_t* values, int headDim, int position, const float* value, Isa isa);
// The first `positions` keys widened dimension by dimension: dimension i's at byDimension + i · stride
// (stride ≥ positions). The prompt pass multiplies its queries by this as it is, and each block's
// run of a dimension widens straight into place.
void widenKeys(const std::uint16_t* keys, int headDim, int positions, float* byDimension, std::size_t stride,
               Isa isa);
// The first `positions` values as float rows of headDim.
void widenValues(const std::uint16_t* values, int headDim, int positions, float* rows, Isa isa);

// One key-value head's cache: keys as above, value j at values + j · valueStride.
struct AttentionSpan {
    const std::uint16_t* keys;
    const std::uint16_t* values;
    std::size_t valueStride;
    int positions;
};

// Attention of one new token for the `group` query heads that share one key-value head: softmax of
// scale · q·k over the cached keys, then the weighted sum of values. Reading each key and value
// once for the whole group keeps the cache traffic down. `scores` holds group × positions floats.
void attendOne(const float* q, int group, int headDim, const AttentionSpan& cache, float scale, float* scores,
               float* out, Isa isa);

// Softmax of each of `group` rows of `positions` scores in place, of scale · score.
void softmaxRows(float* scores, int group, int positions, float scale, Isa isa);

// The prompt pass's causal products for `n` stacked query rows of one key-value head, row r seeing
// the first visible(r) = firstVisible + r / group positions (the rows stack `group` heads per query).
// Every output is one chain of fused multiply-adds from zero in increasing order of the summed index,
// so every path gives the same bits (an added zero term aside, which may turn a -0 into +0).
//
// Scores: row r of `queries` (rows of headDim) times the keys widened dimension by dimension
// (dimension i's at keys + i · keyStride) for its visible positions, into scores + r · scoreStride.
// A path may also write a row's entries past its visible positions, up to those of the last row.
void stackedScores(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                   int firstVisible, int group, float* scores, std::size_t scoreStride, Isa isa);
// Weighted sums: row r of `out` (rows of headDim) = the sum over its visible positions p of
// weights[r · weightStride + p] · values[p · headDim + i]. Weights past a row's visible positions, up
// to those of the last row, are read as well and must be zero.
void stackedSums(const float* weights, std::size_t weightStride, int n, int headDim, const float* values,
                 int firstVisible, int group, float* out, Isa isa);

namespace detail {
// `count` halves to floats and floats to halves (rounded to nearest even): the scalar twins and the
// F16C paths, which every path but the scalar one has.
void widenScalar(const std::uint16_t* halves, std::size_t count, float* out);
void narrowScalar(const float* x, std::size_t count, std::uint16_t* out);
void widenF16c(const std::uint16_t* halves, std::size_t count, float* out);
void narrowF16c(const float* x, std::size_t count, std::uint16_t* out);
void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out);
// False when the head size has no path here (the caller then takes the next one down).
bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                   float* scores, float* out);
bool attendOneAvx512(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out);
void softmaxRowsScalar(float* scores, int group, int positions, float scale);
void softmaxRowsAvx2(float* scores, int group, int positions, float scale);
void softmaxRowsAvx512(float* scores, int group, int positions, float scale);
void stackedScoresScalar(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                         int firstVisible, int group, float* scores, std::size_t scoreStride);
void stackedScoresAvx2(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                       int firstVisible, int group, float* scores, std::size_t scoreStride);
void stackedScoresAvx512(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                         int firstVisible, int group, float* scores, std::size_t scoreStride);
void stackedSumsScalar(const float* weights, std::size_t weightStride, int n, int headDim,
                       const float* values, int firstVisible, int group, float* out);
void stackedSumsAvx2(const float* weights, std::size_t weightStride, int n, int headDim, const float* values,
                     int firstVisible, int group, float* out);
void stackedSumsAvx512(const float* weights, std::size_t weightStride, int n, int headDim,
                       const float* values, int firstVisible, int group, float* out);
// VectorExp.h's e^x of `n` values at once on each path (tests check them against std::exp).
void expAvx2(const float* x, int n, float* out);
void expAvx512(const float* x, int n, float* out);
} // namespace detail

} // namespace quorvel::lm::kernels
