#include "ProductPieces.h"

#include <algorithm>
#include <cassert>

namespace quorvel::lm {

namespace {
// Multiply-adds the last, smallest pieces hold: a few tens of microseconds.
constexpr std::size_t kPieceWork = std::size_t(1) << 21;
} // namespace

ProductPieces::ProductPieces(std::initializer_list<const WeightMatrix*> ws, int m, int threads) {
    assert(ws.size() <= kMostMatrices);
    constexpr std::size_t tile = PackedLayout::kTileRows;
    for (const WeightMatrix* w : ws) {
        ws_[count_++] = w;
        tiles_ += std::size_t(w->rows) / tile;
        work_ += std::size_t(m) * std::size_t(w->rows) * std::size_t(w->cols);
    }
    smallest_ = std::max<std::size_t>(1, work_ ? kPieceWork * tiles_ / work_ : 1);
    spread_ = 2 * std::size_t(std::max(1, threads));
}

void ProductPieces::run(const kernels::PreparedRows& rows, std::initializer_list<float*> ys,
                        kernels::Isa isa) {
    constexpr std::size_t tile = PackedLayout::kTileRows;
    std::size_t begin = next_.load(std::memory_order_relaxed);
    while (begin < tiles_) {
        const std::size_t piece = std::min(tiles_ - begin, std::max(smallest_, (tiles_ - begin) / spread_));
        if (!next_.compare_exchange_weak(begin, begin + piece, std::memory_order_relaxed)) continue;
        const std::size_t end = begin + piece;
        std::size_t offset = 0; // the first tile of matrix i among all
        for (std::size_t i = 0; i < count_; ++i) {
            const WeightMatrix& w = *ws_[i];
            const std::size_t count = std::size_t(w.rows) / tile;
            const std::size_t from = std::max(begin, offset), to = std::min(end, offset + count);
            if (from < to)
                kernels::matMulRows(w, rows, ys.begin()[i] + (from - offset) * tile, std::size_t(w.rows),
                                    int((from - offset) * tile), int((to - offset) * tile), isa);
            offset += count;
        }
        begin = next_.load(std::memory_order_relaxed);
    }
}

} // namespace quorvel::lm
