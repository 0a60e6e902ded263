// What a thread does while it waits at a step's end: idle() runs only while another thread still
// holds an item, and stops once it says it has nothing more to do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "quorvel/runtime/WorkPhase.h"

using namespace quorvel::runtime;

TEST(WorkPhase, OwnRunsCoverTheItemsInOrder) {
    WorkPhase phase;
    for (const int items : {0, 1, 5, 8, 33}) {
        for (const int shares : {1, 3, 8}) {
            phase.reset(items, shares);
            int next = 0;
            for (int s = 0; s < shares; ++s) {
                const auto run = phase.ownRun(s);
                EXPECT_EQ(run.first, next) << items << " items, " << shares << " shares";
                next = run.end;
            }
            EXPECT_EQ(next, items);
        }
    }
}

TEST(WorkPhase, IdleRunsWhileTheStepLastsUntilItStops) {
    struct Case {
        int idleWanted; // idle() returns true this many times, then false
        int heldUntil;  // slot 0's item holds the step until idle() ran this often
    };
    for (const Case c : {Case{100000000, 3}, Case{2, 2}, Case{0, 1}}) {
        WorkPhase phase;
        phase.reset(2, 2); // one item each
        std::atomic<bool> firstTaken{false};
        std::atomic<int> idleCalls{0};
        std::thread other([&] {
            phase.run(
                1, [] {},
                [&](int) {
                    // Slot 0 takes its own item first, so this thread cannot steal it.
                    while (!firstTaken.load())
                        std::this_thread::yield();
                },
                [&] { return ++idleCalls <= c.idleWanted; });
        });
        phase.run(0, [&](int) {
            firstTaken = true;
            while (idleCalls.load() < c.heldUntil)
                std::this_thread::yield();
        });
        other.join();
        if (c.idleWanted < c.heldUntil)
            EXPECT_EQ(idleCalls.load(), c.idleWanted + 1); // the call that said "no more"
        else
            EXPECT_GE(idleCalls.load(), c.heldUntil);
        EXPECT_TRUE(phase.ended());
    }
}
