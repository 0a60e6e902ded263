/*
 * Drives a DebouncedSaver with a clock moved by hand, so its 0.4 s quiet time is checked to the
 * millisecond without real waiting.
 */
#include "ManualClock.h"
#include "quorvel/core/base/DebouncedSaver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using quorvel::DebouncedSaver;
using quorvel::test::ManualClock;

namespace {

TEST(DebouncedSaverTest, ABurstGivesOneRunOfTheLastActionAfterTheQuietTime) {
    ManualClock clock;
    DebouncedSaver saver(clock);
    std::vector<int> runs;
    // Calls fall at 0, 100 and 200 ms; each restarts the quiet time, so the run is due at 600 ms,
    // not 400.
    for (int i = 1; i <= 3; ++i) {
        saver.schedule([&runs, i] { runs.push_back(i); });
        clock.advance(100ms);
    }
    clock.advance(299ms); // 0.399 s after the third call
    EXPECT_TRUE(runs.empty());
    clock.advance(1ms);
    EXPECT_EQ(runs, std::vector<int>{3});
    clock.advance(10s);
    EXPECT_EQ(runs, std::vector<int>{3});
    EXPECT_FALSE(saver.isPending());
}

TEST(DebouncedSaverTest, FlushRunsThePendingActionAtOnceAndOnlyOnce) {
    ManualClock clock;
    DebouncedSaver saver(clock);
    int runs = 0;
    saver.flush(); // nothing pending: nothing happens
    saver.schedule([&] { ++runs; });
    saver.flush();
    EXPECT_EQ(runs, 1);
    // Outlasts the quiet time, so a timer still armed after the flush would show as a second run.
    clock.advance(1s);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(DebouncedSaverTest, AnActionMayScheduleAgain) {
    ManualClock clock;
    DebouncedSaver saver(clock);
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 3) saver.schedule(again);
    };
    saver.schedule(again);
    // Three chained quiet times take 1.2 s, so this single advance must also fire timers started
    // while it runs.
    clock.advance(2s);
    EXPECT_EQ(runs, 3);
}

} // namespace
