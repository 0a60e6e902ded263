#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "quorvel/runtime/ThreadPool.h"
#include "quorvel/runtime/WorkPhase.h"

using namespace quorvel::runtime;

TEST(ThreadPool, CoversEveryIndexOnceInGrainedRanges) {
    ThreadPool pool(4);
    for (std::size_t count : {1u, 3u, 4u, 5u, 64u, 1001u}) {
        for (std::size_t grain : {1u, 8u}) {
            std::vector<std::atomic<int>> hits(count);
            pool.parallelFor(
                count,
                [&](std::size_t begin, std::size_t end) {
                    EXPECT_EQ(begin % grain, 0u);
                    for (std::size_t i = begin; i < end; ++i)
                        hits[i]++;
                },
                grain);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << count << " " << i;
        }
    }
}

TEST(ThreadPool, ManySmallJobsInARow) {
    ThreadPool pool(3);
    std::atomic<long> total{0};
    for (int round = 0; round < 2000; ++round)
        pool.parallelFor(7, [&](std::size_t begin, std::size_t end) { total += long(end - begin); });
    EXPECT_EQ(total.load(), 14000);
}

// Phases in a chain, each item reading what every item of the previous phase wrote: a phase must not
// start before the last one has finished, and every item runs exactly once, however the slots fall
// and whether a phase has more items than threads or fewer.
TEST(ThreadPool, RegionPhasesSeeTheWholeOfTheStepBefore) {
    constexpr int kPhases = 40;
    const auto itemsOf = [](int phase) { return 1 + phase % 13; };
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        std::vector<WorkPhase> phases(kPhases);
        std::vector<std::vector<long>> values(kPhases);
        for (int p = 0; p < kPhases; ++p)
            values[std::size_t(p)].resize(std::size_t(itemsOf(p)));
        std::vector<int> slotRuns(std::size_t(pool.size()));
        for (int round = 0; round < 50; ++round) {
            for (int p = 0; p < kPhases; ++p)
                phases[std::size_t(p)].reset(itemsOf(p), pool.size());
            pool.parallelRegion([&](int slot) {
                ++slotRuns[std::size_t(slot)];
                for (int p = 0; p < kPhases; ++p)
                    phases[std::size_t(p)].run(slot, [&](int item) {
                        long sum = item;
                        if (p > 0)
                            for (long v : values[std::size_t(p - 1)])
                                sum += v;
                        values[std::size_t(p)][std::size_t(item)] = sum % 1000003;
                    });
            });
            // Item i of phase p holds i plus the sum of phase p - 1, modulo a prime.
            long previous = 0;
            for (int p = 0; p < kPhases; ++p) {
                long sum = 0;
                for (int i = 0; i < itemsOf(p); ++i) {
                    ASSERT_EQ(values[std::size_t(p)][std::size_t(i)], (i + previous) % 1000003)
                        << threads << " " << p;
                    sum += values[std::size_t(p)][std::size_t(i)];
                }
                previous = sum;
            }
        }
        for (int runs : slotRuns)
            EXPECT_EQ(runs, 50) << threads;
    }
}
