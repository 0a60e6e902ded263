// The prompt pass's causal score and weighted-sum products: the dispatch and the scalar twins, which
// chain their fused multiply-adds in the same order as the vector paths.
#include <cmath>

#include "Attention.h"

namespace quorvel::lm::kernels {

void stackedScores(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                   int firstVisible, int group, float* scores, std::size_t scoreStride, Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return detail::stackedScoresScalar(queries, n, headDim, keys, keyStride, firstVisible, group, scores,
                                           scoreStride);
    case Isa::Avx512:
        return detail::stackedScoresAvx512(queries, n, headDim, keys, keyStride, firstVisible, group, scores,
                                           scoreStride);
    default:
        return detail::stackedScoresAvx2(queries, n, headDim, keys, keyStride, firstVisible, group, scores,
                                         scoreStride);
    }
}

void stackedSums(const float* weights, std::size_t weightStride, int n, int headDim, const float* values,
                 int firstVisible, int group, float* out, Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return detail::stackedSumsScalar(weights, weightStride, n, headDim, values, firstVisible, group, out);
    case Isa::Avx512:
        return detail::stackedSumsAvx512(weights, weightStride, n, headDim, values, firstVisible, group, out);
    default:
        return detail::stackedSumsAvx2(weights, weightStride, n, headDim, values, firstVisible, group, out);
    }
}

namespace detail {

void stackedScoresScalar(const float* queries, int n, int headDim, const float* keys, std::size_t keyStride,
                         int firstVisible, int group, float* scores, std::size_t scoreStride) {
    for (int r = 0; r < n; ++r) {
        const float* q = queries + std::size_t(r) * headDim;
        const int visible = firstVisible + r / group;
        for (int p = 0; p < visible; ++p) {
            float sum = 0.0f;
            for (int i = 0; i < headDim; ++i)
                sum = std::fma(q[i], keys[std::size_t(i) * keyStride + p], sum);
            scores[std::size_t(r) * scoreStride + p] = sum;
        }
    }
}

void stackedSumsScalar(const float* weights, std::size_t weightStride, int n, int headDim,
                       const float* values, int firstVisible, int group, float* out) {
    for (int r = 0; r < n; ++r) {
        const float* w = weights + std::size_t(r) * weightStride;
        const int visible = firstVisible + r / group;
        for (int i = 0; i < headDim; ++i) {
            float sum = 0.0f;
            for (int p = 0; p < visible; ++p)
                sum = std::fma(w[p], values[std::size_t(p) * headDim + i], sum);
            out[std::size_t(r) * headDim + i] = sum;
        }
    }
}

} // namespace detail

} // namespace quorvel::lm::kernels
