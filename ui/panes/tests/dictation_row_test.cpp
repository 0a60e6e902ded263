// A dictation card: its rules as tables (body, meta line, state word, copy text, AI control, frame
// names), the word diff it shows and how often it computes it, its controls (each calls its action once,
// the menu and the delete confirmation go through the state), and its geometry, rendered.
#include "DictationRow.h"
#include "MetaLine.h"
#include "PanesTestSupport.h"
#include "RowRules.h"
#include "RowText.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Theme.h"

#include "CoreTestSupport.h"
#include "WaitUntil.h"

#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::dictation;
using test::march;
using test::near;
using test::pixel;

// Each row sets the two entry flags and the button variant and gives the four answers expected. In
// the wide variant a raw-born entry ignores showRaw: body raw, no control. In compactUndo the same
// entry shows its polished text until showRaw is set, and its undo glyph stays.
TEST(RowRulesTest, WhatACardShowsAndCopies) {
    using B = RowRules::Body;
    using A = RowRules::AIControl;
    // All eight combinations of the two flags and the two variants are listed, so a new variant
    // needs four more rows.
    const struct {
        bool showRaw, rawBorn;
        AIButtonVariant variant;
        B body;
        const char* copies;
        const char* state;
        A control;
    } cases[] = {
        {false, false, AIButtonVariant::wide, B::polished, "polished", "POLISHED", A::flip},
        {true, false, AIButtonVariant::wide, B::diff, "raw", "AI EDITS", A::flip},
        {false, true, AIButtonVariant::wide, B::raw, "raw", "RAW", A::none},
        {true, true, AIButtonVariant::wide, B::raw, "raw", "RAW", A::none},
        {false, false, AIButtonVariant::compactUndo, B::polished, "polished", "POLISHED", A::undoGlyph},
        {true, false, AIButtonVariant::compactUndo, B::diff, "raw", "AI EDITS", A::undoGlyph},
        {false, true, AIButtonVariant::compactUndo, B::polished, "polished", "RAW", A::undoGlyph},
        {true, true, AIButtonVariant::compactUndo, B::raw, "raw", "RAW", A::undoGlyph},
    };
    for (const auto& c : cases) {
        // The two texts are the words "polished" and "raw", so the copied string itself tells
        // which one was picked. A body showing the diff copies the raw text, not the merged words
        // on screen.
        DictationEntry e = dictation(march(4, 9, 41), u"polished"_s, u"raw"_s);
        e.showRaw = c.showRaw;
        e.isRawBorn = c.rawBorn;
        const auto name = testing::Message() << "showRaw " << c.showRaw << " rawBorn " << c.rawBorn
                                             << " variant " << int(c.variant);
        EXPECT_EQ(RowRules::body(e, c.variant), c.body) << name;
        EXPECT_EQ(RowRules::copyText(e, c.variant), QString::fromLatin1(c.copies)) << name;
        // The state word is asked for without the variant, so both halves of the table must agree
        // on it. That is why a raw-born compactUndo entry reads RAW above a polished body.
        EXPECT_EQ(RowRules::stateWord(e).text, QString::fromLatin1(c.state)) << name;
        EXPECT_EQ(RowRules::aiControl(e, c.variant), c.control) << name;
    }
    DictationEntry e = dictation(march(4, 9, 41), u"p"_s, u"r"_s);
    e.isRawBorn = true;
    EXPECT_EQ(RowRules::stateWord(e).color, Theme::muted);
    // The raw-born flag is cleared before showRaw is set below, because a raw-born entry reads RAW
    // whatever showRaw says and would never reach the accent colour.
    e.isRawBorn = false;
    EXPECT_EQ(RowRules::stateWord(e).color, Theme::ink);
    e.showRaw = true;
    EXPECT_EQ(RowRules::stateWord(e).color, Theme::accent);
}

// The lead ends in a separator because the state word follows it on the card. Hours and minutes
// are padded to two digits, and the plural WORDS stays whatever the count.
TEST(RowRulesTest, MetaLinesCountWordsAsTheHistoryDoes) {
    const struct {
        const char* polished;
        std::optional<qint64> stored;
        int hour, minute;
        const char* lead;
    } cases[] = {
        {"Send the report.", 3, 9, 41, "09:41 · 3 WORDS · "},
        // Without a stored count, line breaks and tabs part words too (not only spaces).
        {"three  short\nwords", std::nullopt, 21, 7, "21:07 · 3 WORDS · "},
        {"a\tb", std::nullopt, 0, 0, "00:00 · 2 WORDS · "},
        {"a stored zero wins", 0, 12, 30, "12:30 · 0 WORDS · "},
        {"", std::nullopt, 23, 59, "23:59 · 0 WORDS · "},
        {"x", 12345, 7, 5, "07:05 · 12345 WORDS · "}, // digits without grouping
    };
    for (const auto& c : cases) {
        DictationEntry e = dictation(march(4, c.hour, c.minute), QString::fromUtf8(c.polished), {});
        // An absent count and a stored zero are different things. With nullopt the words of the
        // polished text are counted, so "three  short\nwords" gives 3, the double space adding
        // none; a stored 0 is printed as it is, although that text has four words.
        e.wordCountStored = c.stored;
        EXPECT_EQ(RowRules::metaLead(e), QString::fromUtf8(c.lead)) << c.polished;
    }
}

// The tooltip's argument says whether the AI edits are showing now. A frame name is the prefix
// unchanged, spaces and case included, then a hyphen and the id in upper case without its braces.
TEST(RowRulesTest, LabelsAndFrameNames) {
    EXPECT_EQ(RowRules::starLabel(false), u"★ Star"_s);
    EXPECT_EQ(RowRules::starLabel(true), u"★ Unstar"_s);
    EXPECT_EQ(RowRules::aiTooltip(false), u"See what the AI changed (red = removed, green = added)"_s);
    EXPECT_EQ(RowRules::aiTooltip(true),
              u"Showing AI edits — red = removed, green = added. Tap to go back to the clean text."_s);
    const QUuid id = QUuid::fromString(u"{0b9e4a3c-1d2e-4f50-8a6b-7c8d9e0f1a2b}"_s);
    EXPECT_EQ(RowRules::frameID(u"home"_s, id), u"home-0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B"_s);
    EXPECT_EQ(RowRules::frameID(u"hist-mon 9 jun"_s, id),
              u"hist-mon 9 jun-0B9E4A3C-1D2E-4F50-8A6B-7C8D9E0F1A2B"_s);
}

// Ranges as one line: "start+length:colour" with "~" for struck through; the text's own ink elsewhere.
std::string ranges(const StyledText& styled) {
    std::string out;
    // The formats are written in the order they are held, so a table row also fixes their order. A
    // colour that is neither of the two diff colours comes out as "?" and fails the comparison
    // instead of passing unseen.
    for (const auto& f : styled.formats) {
        const QColor c = f.format.foreground().color();
        out += (out.empty() ? "" : " ") + std::to_string(f.start) + '+' + std::to_string(f.length) + ':' +
               (c == diffAdd   ? "add"
                : c == diffDel ? "del"
                               : "?") +
               (f.format.fontStrikeOut() ? "~" : "");
    }
    return out;
}

// Starts and lengths count UTF-16 units of the joined text, not bytes of the UTF-8 words that go
// in. In "Grüße mit ß" the last word starts at 10; counted in bytes it would start at 12. In the
// third case the green run 6+4 covers "So I" with the space between, while the struck words leave
// theirs out.
TEST(DiffTextTest, WordsInTheirColoursOneSpaceApart) {
    const struct {
        std::vector<DiffSeg> segments;
        const char* text;
        const char* ranges;
    } cases[] = {
        {{}, "", ""},
        {{{"a", DiffKind::same}, {"b", DiffKind::removed}, {"c", DiffKind::added}},
         "a b c",
         "2+1:del~ 4+1:add"},
        // Added words in a row are one green run; removed ones are struck one by one, spaces clear.
        {{{"um", DiffKind::removed},
          {"so", DiffKind::removed},
          {"So", DiffKind::added},
          {"I", DiffKind::added},
          {"go", DiffKind::same}},
         "um so So I go",
         "0+2:del~ 3+2:del~ 6+4:add"},
        {{{"Grüße", DiffKind::added}, {"mit", DiffKind::same}, {"ß", DiffKind::added}},
         "Grüße mit ß",
         "0+5:add 10+1:add"},
    };
    for (const auto& c : cases) {
        const StyledText styled = diffText(c.segments);
        EXPECT_EQ(styled.text.toStdString(), c.text);
        EXPECT_EQ(ranges(styled), c.ranges) << c.text;
    }
    // ranges() names a colour by comparing it with these same constants, so the table above would
    // still pass if one of them changed. These two checks pin the actual values.
    EXPECT_EQ(diffAdd, QColor(0x06, 0x76, 0x47));
    EXPECT_EQ(diffDel, QColor(0xB4, 0x23, 0x18));
}

// Holds one card on a stage, built from an entry that is also in the state's sessions. A test that
// changes the stored entry through a click or a session call hands it back to the card with
// setEntry before looking at it.
class DictationRowTest : public ::testing::Test {
protected:
    DictationRow* make(const DictationEntry& e, AIButtonVariant variant = AIButtonVariant::wide) {
        // The entry goes into the sessions as well as to the card, so that actions which look it
        // up by id find it and stored() has something to return.
        rig.state->sessions().add(e);
        // Calling this again replaces the stage, so a card pointer kept from an earlier call must
        // not be used afterwards.
        stage = std::make_unique<test::Stage>(
            new DictationRow(*rig.state, e, RowRules::frameID(u"home"_s, e.id), variant), 12, Theme::card);
        return &row();
    }
    // Looks the card up through the stage each time, so it follows a replaced stage. The stage is
    // empty until make() has run, so nothing may call this before; the cast holds because make()
    // puts nothing but a DictationRow there.
    DictationRow& row() { return static_cast<DictationRow&>(stage->widget()); }
    // This is the card's own entry as long as the test has added just one, which holds for the
    // tests that use it. It reads the sessions afresh, so it carries what the last action changed.
    const DictationEntry& stored() { return rig.state->sessions().entries().front(); }
    QImage render(const QString& name, int width = 560) { return test::renderBoth(*stage, width, name); }

    // The order of these members matters. The action counter is built from the rig's state, so the
    // rig comes first; destruction runs backwards, so the stage and its card go while the state
    // they refer to still exists.
    test::StateRig rig;
    test::CountedActions counted{*rig.state};
    std::unique_ptr<test::Stage> stage;
};

TEST_F(DictationRowTest, CopyCopiesTheTextShownOnce) {
    make(dictation(march(4, 9, 41), u"Send it Friday."_s, u"so um send it friday"_s));
    QTest::mouseClick(row().copyButton(), Qt::LeftButton);
    EXPECT_EQ(counted.of("copyText"), std::vector{u"Send it Friday."_s});
    EXPECT_EQ(rig.state->toast(), u"Copied to clipboard"_s);
    // Showing the diff, it copies the raw text.
    QTest::mouseClick(row().aiControl(), Qt::LeftButton);
    // The click on the AI control changed the entry in the sessions; the card gets the changed
    // entry here, and only then is the raw text the one to copy.
    row().setEntry(stored());
    QTest::mouseClick(row().copyButton(), Qt::LeftButton);
    EXPECT_EQ(counted.of("copyText"), (std::vector{u"Send it Friday."_s, u"so um send it friday"_s}));
    // Two copies and one flip: a click that called a second action of any counted kind would raise
    // this sum.
    EXPECT_EQ(counted.total(), 3u);
}

TEST_F(DictationRowTest, TheAIButtonFlipsToTheWordDiffAndBack) {
    make(dictation(march(4, 9, 41), u"So I think we should go."_s, u"um so I think we should go"_s));
    // The pointer is used again after each setEntry, so the card has to update this button in
    // place; building a new one would leave the pointer dangling.
    IconButton* flip = row().aiControl();
    ASSERT_NE(flip, nullptr);
    EXPECT_EQ(flip->icon(), QVIcon::undo);
    EXPECT_EQ(flip->text(), u"AI"_s);
    EXPECT_EQ(flip->toolTip(), RowRules::aiTooltip(false));
    EXPECT_EQ(row().body()->text(), u"So I think we should go."_s);
    EXPECT_EQ(row().meta()->text(), u"09:41 · 6 WORDS · POLISHED"_s);
    const QImage polished = render(u"row-polished"_s);

    QTest::mouseClick(flip, Qt::LeftButton);
    EXPECT_EQ(counted.of("toggleRawPolish"), std::vector{stored().id.toString()});
    row().setEntry(stored());
    EXPECT_EQ(flip->icon(), QVIcon::sparkle);
    EXPECT_EQ(flip->faceColor(), Theme::yellow);
    EXPECT_TRUE(row().showsDiff());
    // Words are compared with their case and punctuation, so "so" and "So", and "go" and "go.",
    // are different words and both appear. The count in the meta line stays at 6, that of the
    // polished text, though the body now shows nine words.
    EXPECT_EQ(row().body()->text(), u"um so So I think we should go go."_s);
    EXPECT_EQ(row().meta()->text(), u"09:41 · 6 WORDS · AI EDITS"_s);
    EXPECT_EQ(row().meta()->wordColor(), Theme::accent);
    EXPECT_EQ(flip->toolTip(), RowRules::aiTooltip(true));
    const QImage diff = render(u"row-diff"_s);
    // The button turns yellow; the struck words are red, the added ones green.
    const QPoint button = flip->mapTo(&stage->host(), QPoint(4, 14));
    // The same spot is sampled in both pictures, so the yellow must come from the flip and not
    // from something that was there before.
    EXPECT_TRUE(near(pixel(diff, button.x(), button.y()), Theme::yellow, 10));
    EXPECT_TRUE(near(pixel(polished, button.x(), button.y()), Theme::card, 10));

    QTest::mouseClick(flip, Qt::LeftButton);
    row().setEntry(stored());
    EXPECT_EQ(flip->icon(), QVIcon::undo);
    EXPECT_EQ(flip->faceColor(), Theme::card);
    EXPECT_EQ(row().body()->text(), u"So I think we should go."_s);
    EXPECT_EQ(row().body()->color(), Theme::ink);
    EXPECT_EQ(counted.of("toggleRawPolish").size(), 2u);
}

// diffRuns() counts comparisons, so this test fixes what may start one: a change of either text
// while the diff shows. Painting, a pixel ratio, a star or a new width may not.
TEST_F(DictationRowTest, TheDiffIsComparedOncePerText) {
    make(dictation(march(4, 9, 41), u"Send it."_s, u"send it"_s));
    EXPECT_EQ(row().diffRuns(), 0) << "nothing to compare while the polished text shows";
    rig.state->sessions().toggleRawPolish(stored().id);
    row().setEntry(stored());
    // Five renders alternating between ratios 1 and 2, so neither repainting nor a change of ratio
    // may compare again.
    for (int i = 0; i < 5; ++i)
        (void)stage->render(1 + i % 2);
    rig.state->sessions().toggleStar(stored().id); // another change of the entry, same texts
    row().setEntry(stored());
    row().resize(row().width() - 40, row().height()); // a new width lays out, but compares nothing
    (void)stage->render(1);
    EXPECT_EQ(row().diffRuns(), 1);

    // Only this copy is edited and the sessions keep the old text, since the card compares what
    // setEntry gives it.
    DictationEntry edited = stored();
    edited.polished = u"Send it now."_s;
    row().setEntry(edited);
    EXPECT_EQ(row().diffRuns(), 2);
    EXPECT_EQ(row().body()->text(), u"send Send it now."_s);
}

// A take too long to compare on the UI thread: a few hundred words a side.
std::pair<QString, QString> longTake() {
    QString raw, polished;
    // Each round adds 11 raw and 9 polished words, so 120 rounds give 1320 and 1080. The running
    // number makes the sentences differ from one another. The total must stay above
    // inlineDiffUnits and within WordDiff::maxWords, or the tests below would take another path.
    for (int i = 1; i <= 120; ++i) {
        raw += u"um we should send the report number %1 to the team "_s.arg(i);
        polished += u"We should send report number %1 to the team. "_s.arg(i);
    }
    return {raw.trimmed(), polished.trimmed()};
}

TEST_F(DictationRowTest, ALongTakeIsComparedOffTheUIThread) {
    const auto [raw, polished] = longTake();
    // Checks the precondition: a take at or under this size would be compared inside setEntry, and
    // the pending state tested below would not occur.
    ASSERT_GT(raw.size() + polished.size(), DictationRow::inlineDiffUnits);
    make(dictation(march(4, 9, 41), polished, raw));
    render(u"row-long-take"_s, 600);
    rig.state->sessions().toggleRawPolish(stored().id);
    row().setEntry(stored());
    // The click changes the controls at once; the body shows the polished text until the diff is there.
    EXPECT_TRUE(row().diffPending());
    EXPECT_FALSE(row().showsDiff());
    EXPECT_EQ(row().body()->text(), polished);
    EXPECT_EQ(row().aiControl()->icon(), QVIcon::sparkle);
    // The result arrives through the event loop, so the test has to wait here; checking straight
    // after setEntry would still find the polished text.
    ASSERT_TRUE(test::waitUntil([&] { return row().showsDiff(); }));
    EXPECT_FALSE(row().diffPending());

    // What arrives is the diff compared on the spot, broken into the lines the body itself finds.
    const StyledText expected = diffText(*wordDiff(raw.toStdString(), polished.toStdString()));
    EXPECT_EQ(row().body()->text(), expected.text);
    EXPECT_EQ(ranges({row().body()->text(), row().body()->formats()}), ranges(expected));
    // A second body that gets the same text and size but finds its line breaks by itself. Equal
    // line counts could still hide a break at a different word, so the heights and the painted
    // pictures are compared too.
    RowText fresh;
    fresh.setText(expected, Theme::ink, false);
    fresh.resize(row().body()->size());
    EXPECT_GT(row().body()->lineCount(), 20);
    EXPECT_EQ(row().body()->lineCount(), fresh.lineCount());
    EXPECT_EQ(row().body()->heightForWidth(row().body()->width()), fresh.heightForWidth(fresh.width()));
    EXPECT_EQ(row().body()->grab().toImage(), fresh.grab().toImage());
    const QImage diff = render(u"row-long-take-diff"_s, 600);
    EXPECT_EQ(row().height(), row().heightForWidth(600));

    // Back and forth: each text shows at once, and nothing is compared again.
    for (bool showsDiff : {false, true, false, true}) {
        rig.state->sessions().toggleRawPolish(stored().id);
        row().setEntry(stored());
        EXPECT_EQ(row().showsDiff(), showsDiff);
        EXPECT_EQ(row().body()->text(), showsDiff ? expected.text : polished);
    }
    EXPECT_FALSE(row().diffPending());
    // Still the one comparison from the first flip: returning to the diff reuses the result as
    // long as neither text has changed.
    EXPECT_EQ(row().diffRuns(), 1);
}

TEST_F(DictationRowTest, ALongTakesDiffFollowsItsLatestTexts) {
    const auto [raw, polished] = longTake();
    // The flag is set before the card is built, so the card has no earlier text to keep on screen
    // while it compares. It is built without a stage because the test destroys it itself at the
    // end.
    DictationEntry e = dictation(march(4, 9, 41), polished, raw);
    e.showRaw = true;
    // No events run between the steps below but where the test waits: a result reaches a card only
    // through the event loop.
    auto card = std::make_unique<DictationRow>(*rig.state, e, u"home-long"_s, AIButtonVariant::wide);
    // A card that showed nothing yet shows the raw text plainly while it compares.
    EXPECT_TRUE(card->diffPending());
    EXPECT_EQ(card->body()->text(), raw);
    EXPECT_TRUE(card->body()->isItalic());
    // The texts change before the comparison ends: what shows is the diff of the new ones.
    e.polished += u" Thanks."_s;
    // A comparison of the earlier texts is still under way here. Its result must be dropped when
    // it comes, or the card would show a diff without the added word.
    card->setEntry(e);
    ASSERT_TRUE(test::waitUntil([&] { return card->showsDiff(); }));
    EXPECT_EQ(card->body()->text(), diffText(*wordDiff(raw.toStdString(), e.polished.toStdString())).text);
    // The overtaken comparison counts as well: one run for the first texts and one for the changed
    // ones.
    EXPECT_EQ(card->diffRuns(), 2);
    // Flipped back while a comparison runs, the card keeps the polished text when the result comes.
    e.polished += u" Bye."_s;
    // Starts a comparison for the new text, which the flip back just below makes unwanted before
    // its result can be delivered.
    card->setEntry(e);
    e.showRaw = false;
    card->setEntry(e);
    // The order matters: first the pool finishes, so that the result is on its way, then the
    // events run and deliver it. The other way round the checks below could pass before anything
    // had arrived.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->showsDiff());
    EXPECT_EQ(card->body()->text(), e.polished);
    EXPECT_FALSE(card->body()->isItalic());
    // A card that goes while it compares leaves nothing behind that reaches it.
    e.showRaw = true;
    e.polished += u" Again."_s;
    card->setEntry(e);
    EXPECT_TRUE(card->diffPending());
    // The card is destroyed with a comparison pending, and the pool and the events are then
    // drained as before. No expectation follows: a result delivered to the destroyed card would
    // touch freed memory, and that is what would fail the test.
    card.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(DictationRowTest, TheTimeFollowsTheLocale) {
    const struct {
        const char* locale;
        const char16_t* meta;
    } cases[] = {
        {"en_US", u"9:41\u202FPM · 6 WORDS · POLISHED"},
        {"en_GB", u"21:41 · 6 WORDS · POLISHED"},
        {"de_DE", u"21:41 · 6 WORDS · POLISHED"},
    };
    for (const auto& c : cases) {
        // The locale has to be pinned before the card is made and stays so until the end of the
        // round, which covers the render too. In en_US, 21:41 becomes 9:41 PM with a narrow
        // no-break space, U+202F, before the PM.
        test::PinnedLocale pinned(c.locale);
        make(dictation(march(4, 21, 41), u"So I think we should go."_s, u"um so I think we should go"_s));
        EXPECT_EQ(row().meta()->text(), QString::fromUtf16(c.meta)) << c.locale;
        render(u"row-time-"_s + QString::fromLatin1(c.locale));
    }
}

TEST_F(DictationRowTest, PastTheBoundTheRawTextShowsWithoutADiff) {
    QString raw, polished;
    // The loop includes maxWords itself, so each side gets maxWords + 1 words, the smallest take
    // past the bound.
    for (std::size_t i = 0; i <= WordDiff::maxWords; ++i) {
        raw += u"word "_s;
        polished += u"Word "_s;
    }
    DictationEntry e = dictation(march(4, 9, 41), polished.trimmed(), raw.trimmed());
    e.showRaw = true;
    make(e);
    EXPECT_FALSE(row().showsDiff());
    EXPECT_EQ(row().body()->text(), raw.trimmed());
    EXPECT_TRUE(row().body()->formats().isEmpty());
    EXPECT_EQ(row().body()->color(), Theme::muted);
    EXPECT_TRUE(row().body()->isItalic());
    // The attempt counts as a run although no diff comes of it.
    EXPECT_EQ(row().diffRuns(), 1);
}

TEST_F(DictationRowTest, ARawBornEntryShowsItsTranscriptAndNoAIButton) {
    DictationEntry e = dictation(march(4, 21, 7), u"same text"_s, u"same text, raw"_s);
    e.isRawBorn = true;
    make(e);
    // A card without an AI control returns null here, so callers have to check before using it.
    EXPECT_EQ(row().aiControl(), nullptr);
    EXPECT_EQ(row().body()->text(), u"same text, raw"_s);
    EXPECT_TRUE(row().body()->isItalic());
    EXPECT_EQ(row().body()->color(), Theme::muted);
    // The 2 counts the polished text, "same text", even though the body shows the transcript,
    // which has three words.
    EXPECT_EQ(row().meta()->text(), u"21:07 · 2 WORDS · RAW"_s);
    render(u"row-raw-born"_s);
    // Copy and "⋯" stand side by side, 12 apart.
    EXPECT_EQ(row().moreButton()->x() - row().copyButton()->geometry().right() - 1, 12);
    QTest::mouseClick(row().copyButton(), Qt::LeftButton);
    EXPECT_EQ(counted.of("copyText"), std::vector{u"same text, raw"_s});
}

TEST_F(DictationRowTest, CompactUndoOfARawBornEntryDoesNothing) {
    DictationEntry e = dictation(march(4, 9, 0), u"typed"_s, u"typed raw"_s);
    e.isRawBorn = true;
    make(e, AIButtonVariant::compactUndo);
    ASSERT_NE(row().aiControl(), nullptr);
    EXPECT_EQ(row().aiControl()->text(), u"↩"_s);
    EXPECT_EQ(row().body()->text(), u"typed"_s);
    EXPECT_FALSE(row().body()->isItalic());
    QTest::mouseClick(row().aiControl(), Qt::LeftButton);
    // The total takes in every counted action, so the click may not reach some other action
    // either.
    EXPECT_EQ(counted.total(), 0u);
}

TEST_F(DictationRowTest, TheMenuActsOnTheEntryAndDeleteAsksFirst) {
    DictationEntry e = dictation(march(4, 9, 41), u"Send it."_s, u"send it"_s);
    e.starred = true;
    make(e);
    render(u"row-menu-anchor"_s);
    QTest::mouseClick(row().moreButton(), Qt::LeftButton);
    ASSERT_TRUE(rig.state->moreMenu());
    // A copy, because the items are run one after another below and each may change the state that
    // holds the request.
    const MoreMenuRequest menu = *rig.state->moreMenu();
    QStringList labels;
    for (const MoreMenuItem& item : menu.items)
        labels << item.label + (item.destructive ? u"!"_s : QString());
    EXPECT_EQ(labels,
              (QStringList{u"★ Unstar"_s, u"↺ Retry transcription"_s, u"↓ Extract audio"_s, u"✕ Delete!"_s}));
    // Anchored at the "⋯" button, in its window's coordinates.
    EXPECT_EQ(menu.anchor, QRectF(row().moreButton()->mapTo(&stage->host(), QPoint(0, 0)), QSizeF(29, 29)));
    EXPECT_EQ(counted.total(), 0u) << "opening the menu does nothing else";

    // The first three items act at once and are run in menu order: star, retry, extract. Delete is
    // left out because it only opens the confirmation.
    for (int i = 0; i < 3; ++i)
        menu.items[i].action();
    const QString id = e.id.toString();
    EXPECT_EQ(counted.of("starEntry"), std::vector{id});
    EXPECT_EQ(counted.of("retryTranscription"), std::vector{id});
    EXPECT_EQ(counted.of("extractAudio"), std::vector{id});

    menu.items[3].action();
    EXPECT_TRUE(counted.of("deleteEntry").empty()) << "nothing is deleted before the confirmation";
    ASSERT_TRUE(rig.state->confirm());
    // Copied for the same reason as the menu: running its action may clear the request held by the
    // state.
    const ConfirmRequest confirm = *rig.state->confirm();
    EXPECT_EQ(confirm.title, u"Delete this dictation?"_s);
    EXPECT_EQ(confirm.message,
              u"It disappears from history. Text you already pasted stays where you pasted it."_s);
    EXPECT_EQ(confirm.confirmLabel, u"Delete"_s);
    EXPECT_EQ(confirm.confirmKind, ToyButtonKind::danger);
    confirm.action();
    EXPECT_EQ(counted.of("deleteEntry"), std::vector{id});
    // The count shows that the action was called once; this shows that the entry has really left
    // the sessions.
    EXPECT_TRUE(rig.state->sessions().entries().empty());
}

TEST_F(DictationRowTest, GeometryOfTheCard) {
    make(dictation(march(4, 9, 41), u"Please send the quarterly report to the whole team by Friday."_s,
                   u"please send the quarterly report to the whole team by friday"_s));
    const QImage image = render(u"row-geometry"_s, 600);
    // Buttons 29 square, 12 apart, 15 from the top and 14 from the right edge.
    for (QWidget* b : {static_cast<QWidget*>(row().copyButton()), static_cast<QWidget*>(row().moreButton())})
        EXPECT_EQ(b->size(), QSize(29, 29));
    EXPECT_EQ(row().aiControl()->height(), 29);
    // The buttons are placed from the right edge inwards. In a card 600 wide the "⋯" button starts
    // at 600 - 14 - 29 = 557, so the AI control has to end at 545, and the copy button 12 before
    // that control starts.
    EXPECT_EQ(row().moreButton()->geometry().right() + 1, row().width() - 14);
    EXPECT_EQ(row().moreButton()->y(), 15);
    EXPECT_EQ(row().aiControl()->geometry().right() + 1 + 12, row().moreButton()->x());
    EXPECT_EQ(row().copyButton()->geometry().right() + 1 + 12, row().aiControl()->x());
    // The text column: 14 in, 15 down, ending 12 before the copy button; the meta line 4 below the body.
    const QPoint body = row().body()->mapTo(&row(), QPoint(0, 0));
    EXPECT_EQ(body, QPoint(14, 15));
    EXPECT_EQ(body.x() + row().body()->width() + 12, row().copyButton()->x());
    EXPECT_EQ(row().meta()->mapTo(&row(), QPoint(0, 0)).y(), body.y() + row().body()->height() + 4);
    // The card's height is the sum of its column: 15, the body, 4, the meta line and 15 again.
    EXPECT_EQ(row().height(), row().meta()->mapTo(&row(), QPoint(0, 0)).y() + row().meta()->height() + 15);
    // Card face, line border 1.5 inside the edge.
    const QPoint origin = stage->origin();
    // Half a pixel down lies within the 1.5 border and 3 pixels down lies past it, so the two
    // samples tell the border from the face.
    EXPECT_TRUE(near(pixel(image, origin.x() + 40, origin.y() + 0.5), Theme::line, 12));
    EXPECT_TRUE(near(pixel(image, origin.x() + 40, origin.y() + 3), Theme::card, 6));
}

TEST_F(DictationRowTest, ALongTakeWrapsAndIsNeverCut) {
    QString polished;
    for (int i = 0; i < 120; ++i)
        polished += u"sentence %1 goes on, "_s.arg(i);
    make(dictation(march(4, 9, 41), polished.trimmed(), polished.toLower().trimmed()));
    render(u"row-long"_s, 600);
    EXPECT_GT(row().body()->lineCount(), 20);
    // The body must be as tall as its text needs at this width; anything less would cut off the
    // last lines.
    EXPECT_EQ(row().body()->height(), row().body()->heightForWidth(row().body()->width()));
    // Lines 6.075 apart beyond their own height (which the layout keeps in 1/64 steps).
    const QFontMetricsF metrics(Fonts::font(FontFamily::interface, 13.5, FontWeight::regular, 0.2));
    const int lines = row().body()->lineCount();
    // Spacing falls only between lines, so n lines have n - 1 gaps: 21 lines add 20 × 6.075 =
    // 121.5. The tolerance grows by 0.1 a line because the 1/64 rounding adds up, and the fixed 1
    // allows for the height being a whole number of pixels.
    EXPECT_NEAR(row().body()->height(), lines * metrics.height() + (lines - 1) * 6.075, 1 + lines * 0.1);
}

} // namespace
} // namespace quorvel
