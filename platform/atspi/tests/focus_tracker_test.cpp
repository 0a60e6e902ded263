// The focus as the programs' events tell it, in the orders the toolkits send them.
#include "FocusTracker.h"

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;
using namespace quorvel::atspi;

namespace {

const Ref gtkOne{u":1.10"_s, u"/org/a11y/atspi/accessible/1"_s};
const Ref gtkTwo{u":1.10"_s, u"/org/a11y/atspi/accessible/2"_s};
const Ref gtkEntryInTwo{u":1.10"_s, u"/org/a11y/atspi/accessible/22"_s};
const Ref qtWindow{u":1.20"_s, u"/org/a11y/atspi/accessible/2147483648"_s};
const Ref qtEdit{u":1.20"_s, u"/org/a11y/atspi/accessible/2147483650"_s};

// The look-ups the tracker asks for, answered when the test says.
class TrackerTest : public ::testing::Test {
protected:
    struct Asked {
        Ref object;
        std::function<void(std::optional<Ref>)> answer;
    };
    std::deque<Asked> asked;
    FocusTracker tracker{[this](const Ref& object, std::function<void(std::optional<Ref>)> answer) {
        asked.push_back({object, std::move(answer)});
    }};
    void answer(std::optional<Ref> topLevel) {
        ASSERT_FALSE(asked.empty());
        auto next = std::move(asked.front());
        asked.pop_front();
        next.answer(topLevel);
    }
};

TEST_F(TrackerTest, AWindowIsTheSameWhileItKeepsTheFocusAndAnotherOnceItMoves) {
    EXPECT_EQ(tracker.window(), std::nullopt);
    EXPECT_FALSE(tracker.focus().eventSeen);
    tracker.activated(gtkOne);
    const auto one = tracker.window();
    ASSERT_TRUE(one);
    EXPECT_GE(*one, quint64(1) << 63); // never a compositor's number
    tracker.activated(gtkOne);         // GTK says it twice: window:activate and "active" 1
    tracker.focused(gtkOne);           // the focus event on the window itself
    EXPECT_EQ(tracker.window(), one);
    tracker.activated(gtkTwo);
    EXPECT_NE(tracker.window(), one);
    tracker.deactivated(gtkOne); // the old window's own word, after the new one's
    EXPECT_EQ(tracker.focus().topLevel, gtkTwo);
    tracker.activated(gtkOne);
    EXPECT_EQ(tracker.window(), one); // the same number for the same window
}

// Qt says it lost the focus about 100 ms after the next program said it has it.
TEST_F(TrackerTest, ALateDeactivationOfAWindowNoLongerInFrontChangesNothing) {
    tracker.activated(qtWindow);
    tracker.activated(gtkOne);
    const auto gtk = tracker.window();
    tracker.deactivated(qtWindow);
    EXPECT_EQ(tracker.window(), gtk);
    EXPECT_EQ(tracker.focus().application, gtkOne.service);
    // Its own deactivation ends it: the focus went where nothing publishes (xterm).
    tracker.deactivated(gtkOne);
    EXPECT_EQ(tracker.window(), std::nullopt);
    EXPECT_TRUE(tracker.focus().application.isEmpty());
    EXPECT_TRUE(tracker.focus().eventSeen);
}

// A focus event from another program tells at once that the window in front is another, before its
// top-level is known; the window stays "late" until the look-up says which.
TEST_F(TrackerTest, FocusInAnotherProgramMovesTheWindowAtOnce) {
    tracker.activated(gtkOne);
    const auto gtk = tracker.window();
    tracker.focused(qtEdit);
    EXPECT_NE(tracker.window(), gtk);
    EXPECT_TRUE(tracker.window());
    EXPECT_TRUE(tracker.isLookingUp());
    EXPECT_EQ(tracker.focus().application, qtEdit.service);
    answer(qtWindow);
    EXPECT_FALSE(tracker.isLookingUp());
    EXPECT_EQ(tracker.focus().topLevel, qtWindow);
    const auto qt = tracker.window();
    tracker.activated(qtWindow); // its window event, later
    EXPECT_EQ(tracker.window(), qt);
}

// Typing that began while a program's top-level was still unknown keeps its window once it is named,
// however it is named: by the look-up, or by the program's own window event after a look-up that failed.
TEST_F(TrackerTest, AWindowNamedLateIsTheWindowTypingBeganIn) {
    tracker.focused(qtEdit);
    const auto began = tracker.window();
    answer(qtWindow);
    EXPECT_EQ(tracker.window(), began);

    tracker.activated(gtkOne);
    tracker.focused(Ref{u":1.30"_s, u"/org/a11y/atspi/accessible/5"_s});
    const auto other = tracker.window();
    answer(std::nullopt); // it did not answer
    EXPECT_FALSE(tracker.isLookingUp());
    tracker.activated(Ref{u":1.30"_s, u"/org/a11y/atspi/accessible/4"_s});
    EXPECT_EQ(tracker.window(), other);
    // Its deactivation, while another of its look-ups is under way, still ends it.
    tracker.focused(Ref{u":1.40"_s, u"/org/a11y/atspi/accessible/9"_s});
    EXPECT_TRUE(tracker.isLookingUp());
    tracker.deactivated(Ref{u":1.40"_s, u"/org/a11y/atspi/accessible/8"_s});
    EXPECT_EQ(tracker.window(), std::nullopt);
    EXPECT_FALSE(tracker.isLookingUp());
    answer(Ref{u":1.40"_s, u"/org/a11y/atspi/accessible/8"_s});
    EXPECT_EQ(tracker.window(), std::nullopt);
}

// The bus connected anew: what the old one said is gone, and looking for the active top-level counts
// again; no number given before is given again.
TEST_F(TrackerTest, AReconnectedBusStartsAfresh) {
    tracker.activated(gtkOne);
    const auto before = tracker.window();
    tracker.reset();
    EXPECT_EQ(tracker.window(), std::nullopt);
    EXPECT_FALSE(tracker.focus().eventSeen);
    tracker.seed(gtkOne);
    EXPECT_TRUE(tracker.window());
    EXPECT_NE(tracker.window(), before);
}

TEST_F(TrackerTest, ALookUpAnsweredAfterTheFocusMovedOnIsDropped) {
    tracker.focused(qtEdit);
    tracker.activated(gtkTwo);
    answer(qtWindow);
    EXPECT_EQ(tracker.focus().topLevel, gtkTwo);
    // An object of the window in front: looked up in the background, the window kept meanwhile.
    const auto two = tracker.window();
    tracker.focused(gtkEntryInTwo);
    EXPECT_FALSE(tracker.isLookingUp());
    EXPECT_EQ(tracker.window(), two);
    answer(gtkTwo);
    EXPECT_EQ(tracker.window(), two);
    // One that turns out to be in another of its top-levels (no window event came for it).
    tracker.focused(Ref{gtkOne.service, u"/org/a11y/atspi/accessible/11"_s});
    answer(gtkOne);
    EXPECT_EQ(tracker.focus().topLevel, gtkOne);
    EXPECT_NE(tracker.window(), two);
}

TEST_F(TrackerTest, AProgramThatLeavesTheBusTakesTheFocusWithIt) {
    tracker.activated(qtWindow);
    tracker.applicationGone(gtkOne.service);
    EXPECT_EQ(tracker.focus().topLevel, qtWindow);
    tracker.applicationGone(qtWindow.service);
    EXPECT_EQ(tracker.window(), std::nullopt);
}

TEST_F(TrackerTest, AWindowFoundByLookingCountsOnlyUntilAnEventSays) {
    tracker.seed(gtkOne);
    EXPECT_EQ(tracker.focus().topLevel, gtkOne);
    EXPECT_FALSE(tracker.focus().eventSeen);
    tracker.seed(gtkTwo); // looked again, the focus having moved meanwhile
    EXPECT_EQ(tracker.focus().topLevel, gtkTwo);
    tracker.deactivated(gtkTwo);
    tracker.seed(gtkTwo); // a look that started before the event
    EXPECT_EQ(tracker.window(), std::nullopt);
}

} // namespace
