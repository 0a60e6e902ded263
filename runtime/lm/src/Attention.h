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
void storeKey(std::uint16_t* keys, int headDim, int position, const float* key);
void storeValue(std::uint16_t* values, int headDim, int position, const float* value);
// The first `positions` keys (values) back as float rows of headDim (prefill's matrix products take
// them so).
void unpackKeys(const std::uint16_t* keys, int headDim, int positions, float* rows);
void unpackValues(const std::uint16_t* values, int headDim, int positions, float* rows);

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

// One head's attention can be shared out over ranges of positions, each a few microseconds of work,
// and merged afterwards. A range starts on a key block, and the ranges of a cache depend only on
// its length, so the merged result does not depend on which thread took which range.
constexpr int kRangePositions = 128;
struct PositionRanges {
    int count, size; // ranges [r · size, min((r + 1) · size, positions)) for r < count
};
PositionRanges splitPositions(int positions);

// What one range leaves for the merge, per query head of the group: the values weighted by
// e^(scale · score − peak) (group × headDim, not yet divided), then the peaks (group), then the
// sums of those exponentials (group).
inline std::size_t partFloats(int group, int headDim) {
    return std::size_t(group) * std::size_t(headDim + 2);
}
// attendOne over positions [first, end) of `cache` only (first on a key block boundary), into `part`
// as above. `scores` holds group × (end − first) floats.
void attendPart(const float* q, int group, int headDim, const AttentionSpan& cache, int first, int end,
                float scale, float* scores, float* part, Isa isa);
// The attention over all the ranges' positions from their `parts` (each partFloats apart), combined
// in order so that the result is the same whoever computed them.
void mergeParts(const float* parts, int count, int group, int headDim, float* out);

// Softmax of each of `group` rows of `positions` scores in place, of scale · score.
void softmaxRows(float* scores, int group, int positions, float scale, Isa isa);

namespace detail {
// With `totals`, each head's peak (totals[h]) and sum of exponentials (totals[group + h]) are stored
// there and neither the scores nor the output are divided by the sum (see partFloats).
void attendOneScalar(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out, float* totals = nullptr);
// False when the head size has no path here (the caller then takes the next one down).
bool attendOneAvx2(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                   float* scores, float* out, float* totals = nullptr);
bool attendOneAvx512(const float* q, int group, int headDim, const AttentionSpan& cache, float scale,
                     float* scores, float* out, float* totals = nullptr);
// The exponential the softmax uses: e^x to about 2e-7 relative for x ≤ 0 (softmax only ever takes
// a score minus the row's peak), 0 below the smallest normal float's exponent. The vector paths
// compute the same polynomial.
float expScalar(float x);
// Its constants: e^x = 2^n · e^r with n = round(x · log2 e) and r = x − n · ln 2 (ln 2 in two parts so
// that r keeps its low bits), e^r by a degree-7 polynomial on |r| ≤ ln 2 / 2.
constexpr float kExpLowest = -87.33654f; // ln of the smallest normal float
constexpr float kExpHighest = 88.0f;     // keeps 2^n finite
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
constexpr float kExpPoly[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                              4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
// With `totals` as attendOneScalar's: the exponentials, undivided.
void softmaxRowsScalar(float* scores, int group, int positions, float scale, float* totals = nullptr);
void softmaxRowsAvx2(float* scores, int group, int positions, float scale, float* totals = nullptr);
void softmaxRowsAvx512(float* scores, int group, int positions, float scale, float* totals = nullptr);
// e^x of `n` values at once on each path (tests check them against std::exp).
void expAvx2(const float* x, int n, float* out);
void expAvx512(const float* x, int n, float* out);
} // namespace detail

} // namespace quorvel::lm::kernels
