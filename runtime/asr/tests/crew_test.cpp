// The decoder's crew: every task of every loop runs exactly once, loops of any size follow each
// other without mixing, and a failure of the leader comes back out after the helpers have left.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "Crew.h"
#include "quorvel/runtime/ThreadPool.h"

namespace quorvel::asr {
namespace {

TEST(Crew, EveryTaskOfEveryLoopRunsOnce) {
    for (const int threads : {1, 2, 5}) {
        runtime::ThreadPool pool(threads);
        std::vector<std::atomic<int>> runs(64);
        std::size_t expected = 0;
        Crew::run(&pool, [&](Crew& crew) {
            // Sizes 0, 1 and odd ones, thousands of loops: a late helper must never act on a loop
            // that has already moved on.
            for (int loop = 0; loop < 3000; ++loop) {
                const std::size_t tasks = std::size_t(loop % 7 == 0 ? 0 : loop % 64);
                for (auto& r : runs)
                    r.store(0);
                crew.forEach(tasks, [&](std::size_t t) { runs[t].fetch_add(1); });
                for (std::size_t t = 0; t < runs.size(); ++t)
                    ASSERT_EQ(runs[t].load(), t < tasks ? 1 : 0)
                        << threads << " threads, loop " << loop << " task " << t;
                expected += tasks;
            }
        });
        EXPECT_GT(expected, 0u);
    }
}

TEST(Crew, LeaderFailureComesBackAfterTheHelpersLeave) {
    runtime::ThreadPool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(Crew::run(&pool,
                           [&](Crew& crew) {
                               crew.forEach(16, [&](std::size_t) { ran.fetch_add(1); });
                               throw std::runtime_error("leader failed");
                           }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 16);
    // The pool is free again.
    std::atomic<int> after{0};
    pool.parallelFor(8, [&](std::size_t b, std::size_t e) { after.fetch_add(int(e - b)); });
    EXPECT_EQ(after.load(), 8);
}

TEST(Crew, WithoutAPoolLoopsRunInOrderOnTheCaller) {
    std::vector<std::size_t> order;
    Crew::run(nullptr, [&](Crew& crew) { crew.forEach(5, [&](std::size_t t) { order.push_back(t); }); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

} // namespace
} // namespace quorvel::asr
