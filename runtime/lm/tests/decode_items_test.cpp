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

// Product steps' items: every row once, in pieces of whole kernel grains (but the last); with the rows'
// weight bytes given, no item reads more than half a megabyte unless a single grain does, the output head of
// a large vocabulary included.
TEST(RowItems, EveryRowOnceInShortPieces) {
    struct Split {
        int rows, threads;
        std::size_t rowBytes;
    };
    const Split splits[] = {{248320, 2, 1152}, {248320, 8, 1152}, {2048, 2, 3456}, {6144, 2, 2304},
                            {8224, 8, 1152},   {100, 3, 0},       {16, 8, 1152},   {40, 1, 1 << 20},
                            {151936, 2, 0},    {1000, 1, 100}};
    constexpr std::size_t kMostBytes = std::size_t(512) << 10;
    for (const Split& s : splits) {
        SCOPED_TRACE(testing::Message()
                     << s.rows << " rows, " << s.threads << " threads, " << s.rowBytes << " bytes a row");
        const RowItems items(s.rows, s.threads, s.rowBytes);
        std::vector<int> seen(std::size_t(s.rows), 0);
        for (int item = 0; item < items.items(); ++item) {
            const RowItems::Range range = items.locate(item);
            ASSERT_LT(range.r0, range.r1);
            EXPECT_EQ(range.r0 % 16, 0);
            if (range.r1 < s.rows) {
                EXPECT_EQ(range.r1 % 16, 0);
            }
            if (s.rowBytes > 0 && range.r1 - range.r0 > 16) {
                EXPECT_LE(std::size_t(range.r1 - range.r0) * s.rowBytes, kMostBytes);
            }
            for (int r = range.r0; r < range.r1; ++r)
                ++seen[std::size_t(r)];
        }
        for (std::size_t r = 0; r < seen.size(); ++r)
            ASSERT_EQ(seen[r], 1) << "row " << r;
        // The byte cap only ever adds items to the split by threads.
        EXPECT_GE(items.items(), RowItems(s.rows, s.threads).items());
    }
}

} // namespace
} // namespace quorvel::lm
