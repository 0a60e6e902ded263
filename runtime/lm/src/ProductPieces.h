#pragma once
// A prompt pass's product of all its rows with one or more packed matrices of one input (PackedRows.h),
// shared out among the threads of a pool job: every thread calls run(), and each claims pieces of
// tiles (the matrices' tiles counted through them in turn) while any is left. The first pieces are a
// share of what is left that keeps a thread busy for a while (long runs of weights), then ever smaller
// ones, down to a few tens of microseconds of work, so that the threads run out of work at about the
// same time instead of waiting for whoever took the last large piece.
#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>

#include "Kernels.h"
#include "PackedRows.h"

namespace quorvel::lm {

class ProductPieces {
public:
    static constexpr std::size_t kMostMatrices = 4;

    // ws: at most kMostMatrices, packed; m: the input's rows; threads: the pool's.
    ProductPieces(std::initializer_list<const WeightMatrix*> ws, int m, int threads);
    ProductPieces(const ProductPieces&) = delete;
    ProductPieces& operator=(const ProductPieces&) = delete;

    // Multiply-adds of the whole product.
    std::size_t work() const { return work_; }
    // y_i = rows · W_iᵀ (y_i: rows of W_i.rows floats), piece by piece until none is left.
    void run(const kernels::PreparedRows& rows, std::initializer_list<float*> ys, kernels::Isa isa);

private:
    std::array<const WeightMatrix*, kMostMatrices> ws_{};
    std::size_t count_ = 0;
    std::size_t tiles_ = 0;
    std::size_t work_ = 0;
    std::size_t smallest_ = 1;
    std::size_t spread_ = 1;
    std::atomic<std::size_t> next_{0};
};

} // namespace quorvel::lm
