#include "CoreTestSupport.h"
#include "FakeDesktop.h"
#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/insertion/InsertionVerifier.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace quorvel;
using quorvel::test::FakeDesktop;
using quorvel::test::FakeField;
using Result = InsertionVerifier::Result;

namespace {

const PasteboardSnapshot userClipboard{
    {u"text/plain"_s, "what the user copied"},
    {u"text/html"_s, "<b>what the user copied</b>"},
    {u"image/png"_s, QByteArray("\x89PNG\r\n\x1a\n\0\0binary", 17)},
};

class TextInsertionTest : public ::testing::Test {
protected:
    TextInsertionTest() { desktop.pasteboard.content = userClipboard; }

    // Starts an insertion and runs the clock until it completes (or 10 s pass).
    std::optional<InsertionResult>
    run(TextInserter& inserter, const QString& text, int selection = 0,
        std::shared_ptr<InsertionTask> task = std::make_shared<InsertionTask>()) {
        std::optional<InsertionResult> result;
        inserter.insert(text, AppContext::unknown(), selection, task, [&](InsertionResult r) { result = r; });
        settle(result);
        return result;
    }
    template <class T> void settle(const std::optional<T>& done) {
        for (int ms = 0; ms < 10000 && !done; ++ms)
            desktop.clock.advance(1ms);
    }
    qint64 msSinceStart(const QDateTime& t) const { return start.msecsTo(t); }

    FakeDesktop desktop;
    QDateTime start = desktop.clock.now();
    ClipboardPasteInserter paste{desktop.services()};
    KeystrokeInserter type{desktop.services()};
};

TEST(InsertionVerifierTest, JudgesByTheLengthsBeforeAndAfter) {
    struct Case {
        std::optional<int> before, after;
        int selection;
        const char16_t* text;
        Result expected;
    };
    const Case cases[] = {
        {std::nullopt, 5, 0, u"hi", Result::unknown},
        {5, std::nullopt, 0, u"hi", Result::unknown},
        {5, 7, 0, u"hi", Result::inserted},
        {5, 6, 3, u"hi", Result::inserted},
        {5, 5, 0, u"hi", Result::notInserted},
        {5, 5, 2, u"hi", Result::unknown}, // a selection as long as the text was replaced
        {5, 5, 0, u"", Result::unknown},
        {5, 3, 0, u"hi", Result::unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            InsertionVerifier::verifyInsertion(QString::fromUtf16(c.text), c.before, c.after, c.selection),
            c.expected);
    }
    EXPECT_EQ(UserCharacters::count(u"e\u0301👍🏽ab"_s), 4);
    EXPECT_EQ(UserCharacters::characters(u"e\u0301👍🏽a"_s),
              (QStringList{u"e\u0301"_s, u"👍🏽"_s, u"a"_s}));
}

TEST_F(TextInsertionTest, PasteLandsAndTheClipboardGetsEveryFormatBack) {
    desktop.field->value = u"Dear "_s;
    desktop.field->selectionStart = 5;
    EXPECT_TRUE(run(paste, u"Grüße ✓"_s)->ok());
    EXPECT_EQ(desktop.field->value, u"Dear Grüße ✓"_s);
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    EXPECT_TRUE(desktop.logged("type").empty());
    EXPECT_EQ(desktop.logged("paste"), std::vector<std::string>{"paste ctrl+v"});
    // Restored no sooner than 250 ms after the keystroke.
    EXPECT_GE(desktop.sentAt.front().msecsTo(desktop.clock.now()), 250);
}

TEST_F(TextInsertionTest, AnEmptyClipboardIsEmptyAgain) {
    desktop.pasteboard.content.clear();
    EXPECT_TRUE(run(paste, u"hello"_s)->ok());
    EXPECT_TRUE(desktop.pasteboard.content.empty());
}

TEST_F(TextInsertionTest, EmptyTextPastesNothingAndAsksNothing) {
    desktop.available = false;
    EXPECT_TRUE(run(paste, QString())->ok());
    EXPECT_TRUE(desktop.log.empty());
    EXPECT_EQ(desktop.inspections, 0);
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
}

TEST_F(TextInsertionTest, EmptyTextIsTypedAfterTheChecks) {
    desktop.available = false;
    EXPECT_EQ(run(type, QString())->error, TextInsertionError::accessibilityDenied);
    desktop.available = true;
    desktop.field->secure = true;
    EXPECT_EQ(run(type, QString())->error, TextInsertionError::sensitiveField);
    desktop.field->secure = false;
    EXPECT_TRUE(run(type, QString())->ok());
    EXPECT_TRUE(desktop.logged("type").empty());
}

TEST_F(TextInsertionTest, RefusalsLeaveTheClipboardUntouched) {
    desktop.available = false;
    EXPECT_EQ(run(paste, u"hi"_s)->error, TextInsertionError::accessibilityDenied);
    EXPECT_EQ(run(type, u"hi"_s)->error, TextInsertionError::accessibilityDenied);
    desktop.available = true;
    desktop.field->secure = true;
    EXPECT_EQ(run(paste, u"hunter2"_s)->error, TextInsertionError::sensitiveField);
    EXPECT_EQ(run(type, u"hunter2"_s)->error, TextInsertionError::sensitiveField);
    EXPECT_TRUE(desktop.log.empty());
    EXPECT_EQ(desktop.pasteboard.count, 0u);
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
}

TEST_F(TextInsertionTest, AFieldThatDidNotChangeGetsTheTextTypedAfterTheRestore) {
    desktop.field->takesPaste = false;
    EXPECT_TRUE(run(paste, u"abc"_s)->ok());
    EXPECT_EQ(desktop.field->value, u"abc"_s);
    ASSERT_GE(desktop.position("restore"), 0);
    EXPECT_LT(desktop.position("restore"), desktop.position("type a"));
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
}

struct UnknownCase {
    const char* name;
    FakeField field;
    std::optional<std::chrono::milliseconds> fetchDelay;
    bool hasField = true;
};

// Where the field cannot be read, or it got shorter, the paste counts as done and nothing is typed.
TEST_F(TextInsertionTest, AnUnknownOutcomeCountsAsDone) {
    const UnknownCase cases[] = {
        {"field without readable text", {.readable = false}, 10ms},
        {"no accessible focus", {}, 10ms, false},
        {"shorter after replacing a longer selection",
         {.value = u"hello world"_s, .selectionLength = 11},
         10ms},
    };
    for (const UnknownCase& c : cases) {
        desktop.log.clear();
        desktop.field = c.hasField ? std::optional(c.field) : std::nullopt;
        desktop.fetchDelay = c.fetchDelay;
        EXPECT_TRUE(run(paste, u"hi"_s)->ok()) << c.name;
        EXPECT_TRUE(desktop.logged("type").empty()) << c.name;
        EXPECT_EQ(desktop.pasteboard.content, userClipboard) << c.name;
    }
}

// Pasting over a selection as long as the text leaves the length unchanged; with the selection read
// from the field before the paste, that is not taken for a paste that failed (and typed again).
TEST_F(TextInsertionTest, ASelectionReadFromTheFieldIsNotTypedAgain) {
    desktop.field = FakeField{.value = u"say hello"_s, .selectionStart = 4, .selectionLength = 5};
    EXPECT_TRUE(run(paste, u"world"_s, /*selection the caller knows*/ 0)->ok());
    EXPECT_EQ(desktop.field->value, u"say world"_s);
    EXPECT_TRUE(desktop.logged("type").empty());
}

// The focus moves on (Tab to the next field) between the chord and the check: the next field's length
// says nothing of the paste, which must not pass for one that failed and be typed there.
TEST_F(TextInsertionTest, TheCheckComparesTheFieldThePasteWentTo) {
    desktop.field = FakeField{.value = u"to: "_s, .selectionStart = 4};
    std::optional<InsertionResult> result;
    paste.insert(u"Ada"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                 [&](InsertionResult r) { result = r; });
    while (desktop.field->value != u"to: Ada"_s)
        desktop.clock.advance(1ms);
    desktop.field = FakeField{.value = u"Re: "_s, .selectionStart = 4};
    desktop.field->identity = u":1.42/org/a11y/atspi/accessible/8"_s;
    settle(result);
    EXPECT_TRUE(result->ok());
    EXPECT_TRUE(desktop.logged("type").empty());
    EXPECT_EQ(desktop.field->value, u"Re: "_s);
}

// The paste waits up to a second for the user to let go of a modifier; a click into another window
// meanwhile sends no chord there: nothing is inserted, the user's copy comes back, and the whole text
// is what a fallback offers.
TEST_F(TextInsertionTest, APasteSendsNoChordOnceTheFocusLeftItsWindow) {
    desktop.window = 7;
    desktop.modifierPolls = 10;
    std::optional<InsertionResult> result;
    paste.insert(u"hello"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                 [&](InsertionResult r) { result = r; });
    while (desktop.pasteboard.text() != u"hello"_s)
        desktop.clock.advance(1ms);
    desktop.clock.advance(50ms);
    desktop.window = 8;
    settle(result);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, TextInsertionError::focusMoved);
    EXPECT_EQ(result->rest, u"hello"_s);
    EXPECT_TRUE(desktop.logged("paste").empty());
    EXPECT_TRUE(desktop.logged("type").empty());
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    EXPECT_EQ(desktop.field->value, QString());
}

// The field ignores the paste, so the text is typed; the user clicks into another window while the
// focus is read for that. Nothing is typed there: the whole text is what a fallback offers.
TEST_F(TextInsertionTest, ThePastesTypingGoesOnlyIntoThePastesWindow) {
    desktop.window = 7;
    desktop.field->takesPaste = false;
    desktop.whileInspecting = [this] {
        if (desktop.inspections == 3) desktop.window = 8; // the paste read the focus twice
    };
    const auto result = run(paste, u"abc"_s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, TextInsertionError::focusMoved);
    EXPECT_EQ(result->rest, u"abc"_s);
    EXPECT_TRUE(desktop.logged("type").empty());
    EXPECT_EQ(desktop.field->value, QString());
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
}

// A desktop whose word on the focused window goes late and stays so (a compositor that stopped
// answering): the paste neither hangs nor sends its chord into a window it cannot confirm. Before the
// chord it ends with focusMoved, the whole text as the rest and the user's copy back; after it, the
// paste counts as done unchecked and nothing is typed, though the field did not take it.
TEST_F(TextInsertionTest, APasteEndsOnceTheWordOnItsWindowStaysLate) {
    enum class Late { fromTheStart, asTheChordIsDue, afterTheChord };
    struct Case {
        const char* name;
        Late late;
    };
    const Case cases[] = {
        {"late from the start", Late::fromTheStart},
        {"late once the field was read", Late::asTheChordIsDue},
        {"late once the chord was sent", Late::afterTheChord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.log.clear();
        desktop.sentAt.clear();
        desktop.field = FakeField{.takesPaste = false};
        desktop.pasteboard.content = userClipboard;
        desktop.window = 7;
        desktop.windowLate = c.late == Late::fromTheStart;
        desktop.whileInspecting = [this, &c] {
            if (c.late == Late::asTheChordIsDue) desktop.windowLate = true;
        };
        std::optional<InsertionResult> result;
        paste.insert(u"hello"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                     [&](InsertionResult r) { result = r; });
        if (c.late == Late::afterTheChord) {
            for (int ms = 0; ms < 1000 && desktop.sentAt.empty(); ++ms)
                desktop.clock.advance(1ms);
            ASSERT_FALSE(desktop.sentAt.empty());
            desktop.windowLate = true;
        }
        // A late word is waited for, a while.
        desktop.clock.advance(TextInserter::windowWordTimeout - 100ms);
        EXPECT_FALSE(result);
        settle(result);
        ASSERT_TRUE(result);
        if (c.late == Late::afterTheChord) {
            EXPECT_TRUE(result->ok());
            EXPECT_EQ(desktop.logged("paste").size(), 1u);
        } else {
            EXPECT_EQ(result->error, TextInsertionError::focusMoved);
            EXPECT_EQ(result->rest, u"hello"_s);
            EXPECT_TRUE(desktop.logged("paste").empty());
        }
        EXPECT_TRUE(desktop.logged("type").empty());
        EXPECT_EQ(desktop.field->value, QString());
        EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    }
    desktop.whileInspecting = nullptr;
    desktop.windowLate = false;
}

// A desktop that tells the focused window late (a busy compositor): typing neither goes on on its old
// word nor stops; it waits for the new one, and stops only where that names another window, or where
// none comes in time.
TEST_F(TextInsertionTest, TypingWaitsOutALateWordOnTheWindow) {
    struct Case {
        const char* name;
        size_t lateAfter;            // characters typed when the desktop's word goes out of date
        std::optional<quint64> then; // the window it names when it comes; none: it never comes
        bool moved;
    };
    const Case cases[] = {
        {"late as typing begins, then the window clicked into before", 0, 8, false},
        {"late mid-text, then the same window", 3, 7, false},
        {"late mid-text, then another window", 3, 8, true},
        {"late mid-text for good", 3, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.field = FakeField{};
        desktop.window = 7;
        desktop.windowLate = c.lateAfter == 0;
        desktop.typedAt.clear();
        desktop.afterType = [this, &c] {
            if (desktop.typedAt.size() == c.lateAfter) desktop.windowLate = true;
        };
        std::optional<InsertionResult> result;
        type.insert(u"abcdefgh"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                    [&](InsertionResult r) { result = r; });
        desktop.clock.advance(TextInserter::windowWordTimeout - 100ms);
        EXPECT_FALSE(result);
        EXPECT_EQ(desktop.typedAt.size(), c.lateAfter);
        if (c.then) {
            desktop.window = *c.then;
            desktop.windowLate = false;
        }
        settle(result);
        ASSERT_TRUE(result);
        if (!c.moved) {
            EXPECT_TRUE(result->ok());
            EXPECT_EQ(desktop.field->value, u"abcdefgh"_s);
            continue;
        }
        EXPECT_EQ(result->error, TextInsertionError::focusMoved);
        EXPECT_EQ(result->rest, u"defgh"_s);
        EXPECT_EQ(desktop.field->value, u"abc"_s);
    }
    desktop.afterType = nullptr;
    desktop.windowLate = false;
}

TEST_F(TextInsertionTest, ContentAnotherProgramWroteDuringTheWaitStays) {
    const PasteboardSnapshot theirs{{u"text/plain"_s, "copied meanwhile"}};
    desktop.fetchDelay = 10ms;
    std::optional<InsertionResult> result;
    paste.insert(u"hi"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                 [&](InsertionResult r) { result = r; });
    desktop.clock.advance(100ms);
    desktop.pasteboard.takenBy(theirs);
    settle(result);
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(desktop.pasteboard.content, theirs);
    EXPECT_EQ(desktop.position("restore"), -1);
}

TEST_F(TextInsertionTest, AKeystrokeThatCannotBeMadeLeavesTheTextOnTheClipboard) {
    desktop.failSend = true;
    EXPECT_EQ(run(paste, u"hi"_s)->error, TextInsertionError::pasteboardLost);
    EXPECT_EQ(desktop.pasteboard.text(), u"hi"_s);
    desktop.failPrepare = true;
    EXPECT_EQ(run(type, u"hi"_s)->error, TextInsertionError::pasteboardLost);
}

// The clipboard is restored once the target has read the text (and 250 ms have passed), or after a
// second when it never reads it; a restore before the read would paste the old content.
TEST_F(TextInsertionTest, TheRestoreWaitsForTheTargetToReadTheText) {
    struct Case {
        std::optional<std::chrono::milliseconds> fetchDelay;
        qint64 restoredAfter; // ms after the keystroke, at least
        qint64 restoredBefore;
    };
    const Case cases[] = {{10ms, 250, 260}, {600ms, 600, 610}, {std::nullopt, 1000, 1010}};
    for (const Case& c : cases) {
        desktop.field = FakeField{.takesPaste = c.fetchDelay.has_value()};
        desktop.fetchDelay = c.fetchDelay;
        desktop.sentAt.clear();
        std::optional<InsertionResult> result;
        std::optional<QDateTime> restoredAt;
        paste.insert(u"hi"_s, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                     [&](InsertionResult r) { result = r; });
        while (!result) {
            desktop.clock.advance(1ms);
            if (!restoredAt && desktop.pasteboard.content == userClipboard) restoredAt = desktop.clock.now();
        }
        ASSERT_TRUE(restoredAt);
        const qint64 after = desktop.sentAt.front().msecsTo(*restoredAt);
        EXPECT_GE(after, c.restoredAfter);
        EXPECT_LT(after, c.restoredBefore);
    }
}

TEST_F(TextInsertionTest, TerminalsGetCtrlShiftV) {
    desktop.field->terminal = true; // accessibility says so
    run(paste, u"ls"_s);
    desktop.field = std::nullopt; // xterm has no accessibility: its window class says so
    desktop.front = {u"XTerm"_s, u"xterm"_s, u"~"_s};
    run(paste, u"ls"_s);
    desktop.front = {u"org.gnome.TextEditor"_s, u"Text Editor"_s, QString()};
    run(paste, u"ls"_s);
    EXPECT_EQ(desktop.logged("paste"),
              (std::vector<std::string>{"paste ctrl+shift+v", "paste ctrl+shift+v", "paste ctrl+v"}));
}

TEST_F(TextInsertionTest, KeysWaitForTheUserToLetGoOfModifiers) {
    desktop.modifierPolls = 3;
    run(paste, u"hi"_s);
    EXPECT_GE(msSinceStart(desktop.sentAt.front()), 60);
    desktop.modifierPolls = 1000; // held for good: a second at most
    desktop.sentAt.clear();
    start = desktop.clock.now();
    run(paste, u"hi"_s);
    EXPECT_LE(msSinceStart(desktop.sentAt.front()), 1010);
}

TEST_F(TextInsertionTest, TypingSendsEachCharacterWholeInPacedBatches) {
    const QString text = u"e\u0301😀👍🏽 Grüße ✓ 你好"_s;
    EXPECT_TRUE(run(type, text)->ok());
    EXPECT_EQ(desktop.field->value, text);
    const auto typed = desktop.logged("type");
    EXPECT_EQ(typed.size(), static_cast<size_t>(UserCharacters::count(text)));
    EXPECT_EQ(typed.front(), "type e\u0301");
    EXPECT_EQ(typed[2], "type 👍🏽");
    EXPECT_EQ(desktop.logged("prepare"),
              (std::vector<std::string>{"prepare 4", "prepare 4", "prepare 4", "prepare 2"}));
    EXPECT_EQ(desktop.log.back(), "end typing");
    // 1.5 ms a character on average.
    const qint64 span = desktop.typedAt.front().msecsTo(desktop.typedAt.back());
    EXPECT_GE(span, (static_cast<qint64>(typed.size()) - 1) * 3 / 2);
}

// The next batch, and the end, wait for the program to have read the last one's keys; one that never
// says so is waited for two seconds a batch, and typing goes on.
TEST_F(TextInsertionTest, TheNextBatchWaitsUntilThePreviousKeysWereRead) {
    const auto gapAfterFirstBatch = [&] { return desktop.typedAt[3].msecsTo(desktop.typedAt[4]); };
    EXPECT_TRUE(run(type, u"abcdefgh"_s)->ok());
    const qint64 plain = gapAfterFirstBatch();
    EXPECT_LT(plain, 100);

    // Types `text` into a fresh field, the program saying `unread` times that it has not read yet.
    const auto typeWhileUnread = [&](int unread, const QString& text) {
        desktop.field = FakeField{};
        desktop.typedAt.clear();
        desktop.unreadPolls = unread;
        return run(type, text)->ok();
    };
    EXPECT_TRUE(typeWhileUnread(5, u"abcdefgh"_s));
    EXPECT_GE(gapAfterFirstBatch(), plain + 50);

    EXPECT_TRUE(typeWhileUnread(100000, u"abcdefgh"_s));
    EXPECT_EQ(desktop.field->value, u"abcdefgh"_s);
    EXPECT_GE(gapAfterFirstBatch(), 1900);
    EXPECT_LE(gapAfterFirstBatch(), 2200);

    // The last batch too: ending puts back what typing changed.
    const auto endAfterLastKey = [&] { return desktop.typedAt.back().msecsTo(desktop.typingEndedAt); };
    EXPECT_TRUE(typeWhileUnread(0, u"abc"_s));
    const qint64 plainEnd = endAfterLastKey();
    EXPECT_LT(plainEnd, 100);
    EXPECT_TRUE(typeWhileUnread(5, u"abc"_s));
    EXPECT_EQ(desktop.field->value, u"abc"_s);
    EXPECT_GE(endAfterLastKey(), plainEnd + 50);
}

// A modifier pressed in the middle of a text (the next take's push-to-talk key, say) pauses typing for
// as long as it is held, past the second a modifier held at the start is given: characters typed
// with it would be shortcuts. The pace starts again after the pause, rather than catching up in a burst.
TEST_F(TextInsertionTest, TypingPausesWhileAModifierPressedMidTextIsHeld) {
    desktop.afterType = [this] {
        if (desktop.typedAt.size() == 3) desktop.modifierPolls = 150; // three seconds
    };
    EXPECT_TRUE(run(type, u"abcdefgh"_s)->ok());
    EXPECT_EQ(desktop.field->value, u"abcdefgh"_s);
    const auto& at = desktop.typedAt;
    ASSERT_EQ(at.size(), 8u);
    EXPECT_GE(at[2].msecsTo(at[3]), 2900);
    EXPECT_GE(at[3].msecsTo(at[7]), 4 * 3 / 2);

    // Cancelled during the pause: it ends at once, with what was typed before it.
    auto task = std::make_shared<InsertionTask>();
    std::optional<InsertionResult> result;
    desktop.field = FakeField{};
    desktop.typedAt.clear();
    desktop.modifierPolls = 0;
    type.insert(u"abcdefgh"_s, AppContext::unknown(), 0, task, [&](InsertionResult r) { result = r; });
    while (desktop.typedAt.size() < 3)
        desktop.clock.advance(1ms);
    desktop.clock.advance(500ms);
    EXPECT_FALSE(result);
    task->cancel();
    desktop.clock.advance(1ms);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(desktop.field->value, u"abc"_s);
}

TEST_F(TextInsertionTest, CancelledTypingStopsBeforeTheNextCharacterAndKeepsTheTyped) {
    auto task = std::make_shared<InsertionTask>();
    std::optional<InsertionResult> result;
    type.insert(u"abcdefgh"_s, AppContext::unknown(), 0, task, [&](InsertionResult r) { result = r; });
    while (desktop.logged("type").size() < 3)
        desktop.clock.advance(1ms);
    task->cancel();
    settle(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(desktop.field->value, u"abc"_s);
    EXPECT_EQ(desktop.log.back(), "end typing");
}

TEST_F(TextInsertionTest, ACancelledPasteStopsWaitingAndStillRestores) {
    desktop.fetchDelay = std::nullopt;
    desktop.field->takesPaste = false;
    auto task = std::make_shared<InsertionTask>();
    std::optional<InsertionResult> result;
    paste.insert(u"hi"_s, AppContext::unknown(), 0, task, [&](InsertionResult r) { result = r; });
    desktop.clock.advance(50ms);
    task->cancel();
    settle(result);
    EXPECT_LT(msSinceStart(desktop.clock.now()), 100);
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    EXPECT_TRUE(result->cancelled); // the typing fallback stopped at its first character
    EXPECT_TRUE(desktop.logged("type").empty());
}

// Cancelled while the paste waits for the user to let go of a modifier (Escape, or the screen
// locking): the wait ends at once and no chord is sent, wherever the focus is by then.
TEST_F(TextInsertionTest, APasteCancelledWhileWaitingForModifiersSendsNoChord) {
    desktop.modifierPolls = 1000; // held for good
    auto task = std::make_shared<InsertionTask>();
    std::optional<InsertionResult> result;
    paste.insert(u"hi"_s, AppContext::unknown(), 0, task, [&](InsertionResult r) { result = r; });
    while (desktop.pasteboard.text() != u"hi"_s)
        desktop.clock.advance(1ms);
    desktop.clock.advance(100ms);
    task->cancel();
    settle(result);
    EXPECT_LT(msSinceStart(desktop.clock.now()), 300);
    EXPECT_TRUE(result->cancelled);
    EXPECT_TRUE(desktop.logged("paste").empty());
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    EXPECT_EQ(desktop.field->value, QString());
}

class CoordinatorTest : public TextInsertionTest {
protected:
    TextInsertionCoordinator coordinator{desktop.services()};
};

// Two takes ending together: the second waits for the first, so it saves and restores the user's
// clipboard, not the first take's text, and the texts land in order.
TEST_F(CoordinatorTest, OverlappingInsertionsRunOneAtATimeInOrder) {
    desktop.fetchDelay = 50ms;
    std::vector<std::string> order;
    coordinator.insert(u"first. "_s, InsertMethod::paste, AppContext::unknown(),
                       [&](InsertionResult r) { order.push_back(r.ok() ? "first" : "first failed"); });
    coordinator.insert(u"second."_s, InsertMethod::paste, AppContext::unknown(),
                       [&](InsertionResult r) { order.push_back(r.ok() ? "second" : "second failed"); });
    coordinator.insert(u" third"_s, InsertMethod::type, AppContext::unknown(),
                       [&](InsertionResult r) { order.push_back(r.ok() ? "third" : "third failed"); });
    EXPECT_EQ(coordinator.pendingCount(), 3);
    for (int ms = 0; ms < 10000 && order.size() < 3; ++ms)
        desktop.clock.advance(1ms);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(desktop.field->value, u"first. second. third"_s);
    EXPECT_EQ(desktop.pasteboard.content, userClipboard);
    EXPECT_EQ(desktop.logged("write"), (std::vector<std::string>{"write first. ", "write second."}));
    EXPECT_EQ(coordinator.pendingCount(), 0);
}

TEST_F(CoordinatorTest, ACancelledWaitingInsertionIsDropped) {
    std::vector<std::string> order;
    coordinator.insert(u"a"_s, InsertMethod::paste, AppContext::unknown(),
                       [&](auto) { order.push_back("a"); });
    auto second =
        coordinator.insert(u"b"_s, InsertMethod::paste, AppContext::unknown(),
                           [&](InsertionResult r) { order.push_back(r.cancelled ? "b cancelled" : "b"); });
    second->cancel();
    for (int ms = 0; ms < 10000 && order.size() < 2; ++ms)
        desktop.clock.advance(1ms);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b cancelled"}));
    EXPECT_EQ(desktop.field->value, u"a"_s);
}

// A failed insertion leaves the text on the clipboard for the user, except what was meant for a
// password field.
TEST_F(CoordinatorTest, TheClipboardFallbackNeverTakesPasswordText) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> setUp;
        std::optional<TextInsertionError> error;
        bool copied;
    };
    const Case cases[] = {
        {"password field", [](FakeDesktop& d) { d.field->secure = true; }, TextInsertionError::sensitiveField,
         false},
        {"keystrokes not allowed", [](FakeDesktop& d) { d.available = false; },
         TextInsertionError::accessibilityDenied, true},
        {"keystroke failed", [](FakeDesktop& d) { d.failSend = true; }, TextInsertionError::pasteboardLost,
         true},
        {"inserted", [](FakeDesktop&) {}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        desktop.field = FakeField{};
        desktop.available = true;
        desktop.failSend = false;
        desktop.pasteboard.content = userClipboard;
        c.setUp(desktop);
        std::optional<std::pair<InsertionResult, bool>> outcome;
        coordinator.insertOrCopy(u"s3cret words"_s, InsertMethod::paste, AppContext::unknown(),
                                 [&](InsertionResult r, bool copied) {
                                     outcome = {r, copied};
                                 });
        settle(outcome);
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->first.error, c.error) << c.name;
        EXPECT_EQ(outcome->second, c.copied) << c.name;
        if (c.copied) {
            EXPECT_EQ(desktop.pasteboard.text(), u"s3cret words"_s) << c.name;
        } else {
            EXPECT_EQ(desktop.pasteboard.content, userClipboard) << c.name;
        }
    }
}

// Typing goes on only into the field it began in. When the user moved on (Alt+Tab to another window
// during a pause, a terminal where a line break is Enter, a password field; or a click into another
// window, with no modifier and no pause), the rest is never typed there: it goes to the clipboard, as
// with an insertion that failed.
TEST_F(CoordinatorTest, TheRestIsTypedOnlyWhereTheTextBegan) {
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> moveFocus;
        bool moved;
        bool pauses = true; // Alt held while the user switches
    };
    const Case cases[] = {
        {"still the same field", [](FakeDesktop&) {}, false},
        {"another field of the same window",
         [](FakeDesktop& d) {
             d.field = FakeField{};
             d.field->identity = u":1.42/org/a11y/atspi/accessible/8"_s;
         },
         true},
        {"a password field", [](FakeDesktop& d) { d.field->secure = true; }, true},
        {"another window of the same application", [](FakeDesktop& d) { d.window = 8; }, true},
        {"another window, clicked into", [](FakeDesktop& d) { d.window = 8; }, true, false},
        {"another application",
         [](FakeDesktop& d) {
             d.front = {u"org.gnome.Terminal"_s, u"Terminal"_s, {}};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.field = FakeField{};
        desktop.front = {u"org.gnome.TextEditor"_s, u"Text Editor"_s, u"notes.txt"_s};
        desktop.window = 7;
        desktop.typedAt.clear();
        desktop.log.clear();
        desktop.pasteboard.content = userClipboard;
        desktop.afterType = [this, &c] {
            if (desktop.typedAt.size() != 3) return;
            if (c.pauses) desktop.modifierPolls = 10;
            c.moveFocus(desktop);
        };
        std::optional<std::pair<InsertionResult, bool>> outcome;
        coordinator.insertOrCopy(u"abcdefgh"_s, InsertMethod::type, desktop.front,
                                 [&](InsertionResult r, bool copied) {
                                     outcome = {r, copied};
                                 });
        settle(outcome);
        ASSERT_TRUE(outcome);
        if (!c.moved) {
            EXPECT_TRUE(outcome->first.ok());
            EXPECT_EQ(desktop.field->value, u"abcdefgh"_s);
            continue;
        }
        EXPECT_EQ(outcome->first.error, TextInsertionError::focusMoved);
        EXPECT_EQ(desktop.typedAt.size(), 3u) << "typed after the focus moved";
        EXPECT_TRUE(outcome->second);
        EXPECT_EQ(desktop.pasteboard.text(), u"defgh"_s);
        EXPECT_EQ(desktop.logged("end typing").size(), 1u);
    }
    desktop.afterType = nullptr;
}

// A take cancelled while typing, after a pause, looks for the field again (Escape, or the screen locking,
// with the user gone to another window): it ends cancelled, and the rest never replaces the clipboard.
TEST_F(CoordinatorTest, ATakeCancelledAsTheFocusIsReadAfterAPauseIsNotCopied) {
    struct Case {
        const char* name;
        bool windowLate; // the desktop's word on the window is late as the pause ends
    };
    const Case cases[] = {
        {"cancelled while the word on the window is awaited", true},
        {"cancelled while the focused field is read", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.field = FakeField{};
        desktop.window = 7;
        desktop.windowLate = false;
        desktop.typedAt.clear();
        desktop.pasteboard.content = userClipboard;
        std::shared_ptr<InsertionTask> task;
        desktop.afterType = [this, &c] {
            if (desktop.typedAt.size() != 3) return;
            desktop.modifierPolls = 10; // Alt held while the user switches
            desktop.window = 8;
            desktop.windowLate = c.windowLate;
        };
        desktop.inspections = 0;
        desktop.whileInspecting = [this, &task] {
            if (desktop.inspections == 2) task->cancel(); // the read after the pause
        };
        std::optional<std::pair<InsertionResult, bool>> outcome;
        task = coordinator.insertOrCopy(u"abcdefgh"_s, InsertMethod::type, AppContext::unknown(),
                                        [&](InsertionResult r, bool copied) {
                                            outcome = {r, copied};
                                        });
        while (desktop.typedAt.size() < 3 || desktop.modifierPolls > 0)
            desktop.clock.advance(1ms);
        if (c.windowLate) {
            desktop.clock.advance(200ms);
            EXPECT_FALSE(outcome);
            task->cancel();
        }
        settle(outcome);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->first.cancelled);
        EXPECT_FALSE(outcome->first.error);
        EXPECT_FALSE(outcome->second);
        EXPECT_EQ(desktop.pasteboard.content, userClipboard);
        EXPECT_EQ(desktop.field->value, u"abc"_s);
    }
    desktop.afterType = nullptr;
    desktop.whileInspecting = nullptr;
    desktop.windowLate = false;
}

TEST(TextInsertionErrorTest, DescriptionsAndTheFallbackRule) {
    EXPECT_EQ(TextInsertionErrors::description(TextInsertionError::noFocus),
              u"No focused text field found."_s);
    EXPECT_EQ(TextInsertionErrors::description(TextInsertionError::sensitiveField),
              u"Cannot paste into a sensitive field."_s);
    EXPECT_EQ(TextInsertionErrors::description(TextInsertionError::pasteboardLost),
              u"Pasteboard write failed unexpectedly."_s);
    EXPECT_TRUE(TextInsertionErrors::description(TextInsertionError::accessibilityDenied)
                    .startsWith(u"quorvel needs Accessibility permission."_s));
    EXPECT_EQ(TextInsertionErrors::description(TextInsertionError::focusMoved),
              u"The focus moved to another field while typing."_s);
    EXPECT_FALSE(TextInsertionErrors::allowsClipboardFallback(TextInsertionError::sensitiveField));
    EXPECT_TRUE(TextInsertionErrors::allowsClipboardFallback(TextInsertionError::focusMoved));
    EXPECT_TRUE(TextInsertionErrors::allowsClipboardFallback(TextInsertionError::noFocus));
}

} // namespace
