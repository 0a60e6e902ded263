#pragma once
// The gated delta rule of a DeltaNet layer's value heads: AVX2 and AVX-512 paths chosen at run time
// beside a scalar twin that gives the same bits. Each column of the state is a lane of its own, summed
// down the key dimensions in the same order with the same fused multiply-adds on every path (and this
// file's code is compiled without contracting any other multiply and add into one), so a state replayed
// on another path, or by another thread count, is the same state.
#include <cstddef>

#include "Kernels.h"

namespace quorvel::lm::kernels {

// The rows of one value head: per row its decay α and update strength β, its key k and query q (keyDim
// each: L2-normalised, the query also scaled by keyDim^-½) and its value v (valueDim), each the given
// number of floats after the row before.
struct DeltaRows {
    const float* keys = nullptr;
    const float* queries = nullptr; // may be null when no outputs are asked for
    const float* values = nullptr;
    const float* decays = nullptr;
    const float* betas = nullptr;
    std::size_t keyStride = 0, valueStride = 0, gateStride = 0;
};

// `rows` tokens of one value head. Its state S (keyDim × valueDim floats, row i for key dimension i) is
// read from `from` and left in `to`, which may be `from`. Per row, in order:
//     S ← α S;   δ = β (v − Sᵀk);   S ← S + k δᵀ;   o = Sᵀq
// with o written to out + row · outStride unless `out` is null (replaying a state to a row needs none).
void deltaRule(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
               float* out, std::size_t outStride, Isa isa);

namespace detail {
void deltaRuleScalar(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                     float* out, std::size_t outStride);
// Only on CPUs with AVX2 and FMA (or AVX-512F): see kernels::bestIsa().
void deltaRuleAvx2(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                   float* out, std::size_t outStride);
void deltaRuleAvx512(const float* from, float* to, int keyDim, int valueDim, int rows, const DeltaRows& in,
                     float* out, std::size_t outStride);
} // namespace detail

} // namespace quorvel::lm::kernels
