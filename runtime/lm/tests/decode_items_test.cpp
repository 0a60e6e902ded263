// The split of a decoded token's q/k/v rows into per-head items: every row of the three matrices is
// computed exactly once, by an item of the head it belongs to, in pieces the kernels take whole.
#include <gtest/gtest.h>

#include <vector>

#include "KVCacheState.h"

namespace quorvel::lm {
namespace {

struct Shape {
    int kvHeads, group, headDim, threads;
};

TEST(HeadItems, EveryRowOnceByItsOwnHead) {
    const Shape shapes[] = {
        {8, 2, 128, 8}, {8, 2, 128, 2}, {8, 2, 128, 1}, {8, 2, 128, 3}, {2, 2, 32, 5},
        {1, 4, 16, 64}, {2, 1, 32, 1},  {4, 3, 64, 7},  {1, 1, 16, 1},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.kvHeads << " heads, group " << s.group << ", dim " << s.headDim
                                        << ", " << s.threads << " threads");
        const HeadItems items(s.kvHeads, s.group, s.headDim, s.threads);
        const int widths[3] = {s.kvHeads * s.group * s.headDim, s.kvHeads * s.headDim, s.kvHeads * s.headDim};
        std::vector<std::vector<int>> seen(3);
        for (int m = 0; m < 3; ++m)
            seen[std::size_t(m)].assign(std::size_t(widths[m]), 0);
        for (int item = 0; item < items.items(); ++item) {
            const int head = items.headOf(item);
            int counted = 0;
            const int rows = items.forEachRange(item, [&](int m, int r0, int r1) {
                const int perHead = widths[m] / s.kvHeads;
                EXPECT_EQ(r0 / perHead, head);
                EXPECT_EQ((r1 - 1) / perHead, head);
                EXPECT_EQ(r0 % 16, 0);
                for (int r = r0; r < r1; ++r)
                    ++seen[std::size_t(m)][std::size_t(r)];
                counted += r1 - r0;
            });
            EXPECT_EQ(rows, counted);
        }
        for (int m = 0; m < 3; ++m)
            for (int r = 0; r < widths[m]; ++r)
                ASSERT_EQ(seen[std::size_t(m)][std::size_t(r)], 1) << "matrix " << m << " row " << r;
    }
}

} // namespace
} // namespace quorvel::lm
