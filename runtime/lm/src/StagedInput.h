#pragma once
// The int8 input of a decode step, rounded once, block by block, by the items of the step before as
// they finish its elements, and read in place by every thread of the step: without it each thread
// would norm and round the whole vector for itself before its first item.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernels.h"
#include "LineCounter.h"

namespace quorvel::lm {

class StagedInput {
public:
    StagedInput() = default;
    explicit StagedInput(int n)
        : n_(n), storage_(PackedLayout::chunkedSize(n) + kAlign), blocks_(std::size_t(blockCount())),
          filled_(std::make_unique<LineCounter[]>(std::size_t(blockCount()))) {
        // Every thread's kernel loads these 64 bytes at a time (whole cache lines) over whole chunks,
        // whose padding past n stays zero.
        const auto at = reinterpret_cast<std::uintptr_t>(storage_.data());
        codes_ = storage_.data() + (kAlign - at % kAlign) % kAlign;
    }

    // Before a token: no block counted (a decode left none half counted, but a cache outlives them).
    void reset() {
        for (int b = 0; b < blockCount(); ++b)
            filled_[std::size_t(b)].value.store(0, std::memory_order_relaxed);
    }

    // Elements [r0, r1) of x are final (each element announced once per round): the call that
    // completes a block rounds it, times `weight` elementwise unless that is null. Its count goes
    // back to zero for the next round, which the step end between them orders after this one.
    void publish(const float* x, const float* weight, int r0, int r1, kernels::Isa isa) {
        publishRows(
            this, 1, [x](int) { return x; }, weight, r0, r1, isa);
    }

    // As publish(), for the same elements of m rows decoded together (row r's floats at x(r), its
    // input staged[r]), counted once for all of them in the first row's counts: a draft's rows then
    // cost no more counting than one. A call covering a whole block counts nothing.
    template <class RowOf>
    static void publishRows(StagedInput* staged, int m, RowOf x, const float* weight, int r0, int r1,
                            kernels::Isa isa) {
        constexpr int block = kernels::kInt8Block;
        for (int b = r0 / block; b * block < r1; ++b) {
            const int count = std::min(r1, (b + 1) * block) - std::max(r0, b * block);
            if (count != block) {
                // Release our elements, acquire the others': the completing call reads them all.
                std::atomic<int>& filled = staged[0].filled_[std::size_t(b)].value;
                if (filled.fetch_add(count, std::memory_order_acq_rel) + count != block) continue;
                filled.store(0, std::memory_order_relaxed);
            }
            for (int r = 0; r < m; ++r)
                kernels::stageBlock(x(r), weight, b, isa, staged[r].codes_,
                                    staged[r].blocks_[std::size_t(b)]);
        }
    }

    // 1 / rms of the staged x: the blocks' sums of squares added in a fixed order, so that every
    // thread, and every thread count, gets the same factor.
    double normScale(double eps) const {
        double squares = 0.0;
        for (const kernels::StagedBlock& block : blocks_)
            squares += block.squares;
        return 1.0 / std::sqrt(squares / n_ + eps);
    }

    // This thread's view of the input for packed matrix w, every element times `scale`.
    void use(const WeightMatrix& w, double scale, kernels::PreparedInput& out) const {
        kernels::useStaged(w, codes_, blocks_.data(), n_, scale, out);
    }

private:
    int blockCount() const { return (n_ + kernels::kInt8Block - 1) / kernels::kInt8Block; }

    static constexpr std::size_t kAlign = 64;
    int n_ = 0;
    std::vector<std::int8_t> storage_;
    std::int8_t* codes_ = nullptr;
    std::vector<kernels::StagedBlock> blocks_;
    std::unique_ptr<LineCounter[]> filled_;
};

} // namespace quorvel::lm
