// The split of a decoded token's q/k/v rows into per-head items: every row of the three matrices is
// computed exactly once, by an item of the head it belongs to, in pieces the kernels take whole.
#include <gtest/gtest.h>

#include <algorithm>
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

// With fewer key-value heads than threads every query head attends exactly once, with its own
// key-value head, in parts that are never empty and give each thread one where the heads allow it;
// with enough key-value heads there is no attention step.
TEST(AttendItems, EveryQueryHeadOnceWithItsOwnKeyValueHead) {
    const Shape shapes[] = {
        {2, 7, 64, 8},  {2, 6, 128, 8}, {2, 2, 32, 5}, {1, 4, 16, 64}, {4, 3, 64, 7},
        {8, 2, 128, 8}, {8, 2, 128, 2}, {2, 1, 32, 8}, {1, 1, 16, 1},  {3, 5, 64, 16},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message()
                     << s.kvHeads << " heads, group " << s.group << ", " << s.threads << " threads");
        const AttendItems items(s.kvHeads, s.group, s.threads);
        if (s.kvHeads >= s.threads || s.group == 1) {
            EXPECT_EQ(items.items(), 0);
            continue;
        }
        EXPECT_GE(items.items(), std::min(s.threads, s.kvHeads * s.group));
        std::vector<int> seen(std::size_t(s.kvHeads * s.group), 0);
        for (int item = 0; item < items.items(); ++item) {
            const AttendItems::Part part = items.locate(item);
            EXPECT_GT(part.queries, 0);
            for (int q = part.firstQuery; q < part.firstQuery + part.queries; ++q) {
                EXPECT_EQ(q / s.group, part.head);
                ++seen[std::size_t(q)];
            }
        }
        for (std::size_t q = 0; q < seen.size(); ++q)
            ASSERT_EQ(seen[q], 1) << "query head " << q;
    }
}

} // namespace
} // namespace quorvel::lm
