#pragma once
// What a decode thread does while it waits at the end of a step: it asks for the first part of the
// weights its own run of the next step will read, into its core's L2. Weights do not depend on the
// step's results, so the memory fetch overlaps the wait instead of starting after it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "WeightMatrix.h"

namespace quorvel::lm {

class WeightPrefetch {
public:
    // At most this much per wait: a thread's share of a step is 0.25 to 0.8 MB, and the core's
    // L2 (1 MB) also holds what the step itself streams.
    static constexpr std::size_t kBudget = 256 * 1024;
    // Requested per call, between two looks at whether the step has ended.
    static constexpr std::size_t kPiece = 4096;

    void clear() {
        spans_ = 0;
        cursor_ = 0;
        requested_ = 0;
    }
    // Rows [r0, r1) of `w`, in the order the next step reads them. Only packed matrices: the others
    // are not what decode runs on at speed. Spans past the first few are left to the kernels.
    void add(const WeightMatrix& w, int r0, int r1) {
        if (!w.packed || r0 >= r1) return;
        const std::uint8_t* begin = w.packedChunk(r0, 0);
        const std::uint8_t* end = w.packedChunk(r1 - 1, 0) + w.layout.tileBytes;
        if (spans_ > 0 && list_[spans_ - 1].end == begin) {
            list_[spans_ - 1].end = end;
            return;
        }
        if (spans_ < list_.size()) list_[spans_++] = {begin, end};
    }
    // Requests the next piece; false once the budget or the spans are used up.
    bool step() {
        std::size_t piece = 0;
        while (piece < kPiece && requested_ < kBudget && cursor_ < spans_) {
            Span& s = list_[cursor_];
            if (s.begin >= s.end) {
                ++cursor_;
                continue;
            }
            __builtin_prefetch(s.begin, 0, 2); // into L2, not L1: the step may go on a while yet
            s.begin += 64;
            piece += 64;
            requested_ += 64;
        }
        return requested_ < kBudget && cursor_ < spans_;
    }

private:
    struct Span {
        const std::uint8_t* begin;
        const std::uint8_t* end;
    };
    std::array<Span, 16> list_{};
    std::size_t spans_ = 0, cursor_ = 0, requested_ = 0;
};

} // namespace quorvel::lm
