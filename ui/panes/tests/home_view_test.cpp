// The Home pane in its states (empty, one entry, many days, a long entry, a raw-only entry), rendered at
// ratios 1 and 2: its greeting and date, the statistics, the range control and the list it picks, the
// day headings, the empty texts (an older history is not "no dictations"), and cards that stay put while
// only their entry changes.
#include "DictationRow.h"
#include "HomeView.h"
#include "PanesTestSupport.h"
#include "RowText.h"
#include "quorvel/kit/Cards.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::dictation;
using test::march;

// Runs the pane on a real store and a clock set by hand, and reads the list back as one line of
// text. Entries, settings and time are changed behind the pane's back, and the checks expect it to
// have followed without being reopened.
class HomeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale is shared by the whole process, and the date line, the headings and
        // the figures depend on it. TearDown() sets the C locale, not whatever was the default
        // before.
        QLocale::setDefault(QLocale(u"en_US"_s));
        rig.clock.set(march(4, 9, 30)); // Tuesday morning
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Builds a new pane and drops an earlier one. view() and what relies on it, such as pick() and
    // list(), need this call first.
    HomeView& open() {
        stage = std::make_unique<test::Stage>(new HomeView(*rig.state, rig.clock), 12, Theme::card);
        return view();
    }
    HomeView& view() { return static_cast<HomeView&>(stage->widget()); }
    void add(const DictationEntry& e) { rig.state->sessions().add(e); }
    QImage render(const QString& name) { return test::renderBoth(*stage, 716, name); }
    // Ranges count from 0: Today, 7 days, All. The click goes through the real control, and the
    // events it posted are handled before the caller reads the list.
    void pick(int range) {
        QTest::mouseClick(view().rangeControl()->segment(range), Qt::LeftButton);
        QApplication::processEvents();
    }
    // The list as text: day headings in brackets, cards by their text, or the empty text in quotes.
    QString list() {
        QStringList items;
        // A row is recognised first, then a heading by the chip inside it, then a bare label as
        // the empty text. An item of another kind would be left out without a word.
        for (QWidget* item : view().listItems()) {
            if (auto* row = qobject_cast<DictationRow*>(item))
                items << row->entry().polished;
            else if (auto* chip = item->findChild<DateChip*>())
                items << u'[' + chip->text() + u']';
            else if (auto* label = qobject_cast<QLabel*>(item))
                items << u'"' + label->text() + u'"';
        }
        return items.join(u' ');
    }
    QStringList texts(QWidget* widget) { return test::labelTexts(widget); }

    test::StateRig rig;
    // Made from rig's state, so it has to stand after rig. The stage comes last and is destroyed
    // first, while the state and the clock still exist.
    test::CountedActions counted{*rig.state};
    std::unique_ptr<test::Stage> stage;
};

TEST_F(HomeViewTest, EmptyHistory) {
    open();
    EXPECT_EQ(texts(view().header()),
              (QStringList{u"Good morning"_s,
                           u"Tuesday, March 4. Everything you said stayed on this computer."_s}));
    QStringList cells;
    for (const StatCell& cell : view().statistics()->stats())
        cells << cell.value + u' ' + cell.label;
    // Without a duration there is no average to show, so that cell has a dash where the others
    // have 0.
    EXPECT_EQ(cells, (QStringList{u"0 WORDS SPOKEN"_s, u"\u2014 WPM AVERAGE"_s, u"0 SESSIONS"_s,
                                  u"0 KEYSTROKES SAVED"_s}));
    EXPECT_EQ(view().rangeIndex(), 0);
    EXPECT_EQ(view().rangeControl()->items(), (QStringList{u"Today"_s, u"7 days"_s, u"All"_s}));
    EXPECT_EQ(list(), u"\"Nothing yet today. Hold right ctrl and say something.\""_s);
    render(u"home-empty"_s);
    // On All, an empty history gets its own text; with older entries out of reach the wording
    // differs.
    pick(2);
    EXPECT_EQ(list(), u"\"No dictations yet. Hold right ctrl, talk, and your words land here.\""_s);
}

TEST_F(HomeViewTest, TheEmptyTextNamesTheKeyTheSettingsHold) {
    open();
    // Changed after open(), so the text already shown has to be written again with the new key.
    rig.state->setPushToTalkKey(u"F5"_s);
    EXPECT_EQ(list(), u"\"Nothing yet today. Hold F5 and say something.\""_s);
}

TEST_F(HomeViewTest, OneEntryToday) {
    const DictationEntry e =
        dictation(march(4, 9, 12), u"Send the report by Friday."_s, u"send the report by friday"_s);
    add(e);
    open();
    EXPECT_EQ(list(), u"Send the report by Friday."_s) << "no heading on Today";
    ASSERT_EQ(view().rows().size(), 1u);
    // Unlike the History pane's names, this one has no day in it, so it stays the same when the
    // date turns.
    EXPECT_EQ(view().rows()[0]->frameID(), u"home-"_s + e.id.toString(QUuid::WithoutBraces).toUpper());
    render(u"home-one-entry"_s);
    pick(1);
    EXPECT_EQ(list(), u"[TODAY] Send the report by Friday."_s);
}

TEST_F(HomeViewTest, ManyDaysByRange) {
    add(dictation(march(6, 8, 0), u"future"_s, u"future"_s)); // after a clock change
    add(dictation(march(4, 9, 0), u"today late"_s, u"today late"_s));
    add(dictation(march(4, 7, 0), u"today early"_s, u"today early"_s));
    add(dictation(march(3, 23, 59), u"yesterday"_s, u"yesterday"_s));
    add(dictation(march(1, 10, 0), u"saturday"_s, u"saturday"_s));
    // The ranges include today. With the 4th of March as today, seven days reach back to 26
    // February, six days ago, and 25 February is out. The 28 days of All reach back to 5 February,
    // 27 days ago, and 4 February is out.
    add(dictation(QDateTime(QDate(2025, 2, 26), QTime(10, 0)), u"six days ago"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2025, 2, 25), QTime(10, 0)), u"seven days ago"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2025, 2, 5), QTime(10, 0)), u"27 days ago"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2025, 2, 4), QTime(10, 0)), u"28 days ago"_s, u"x"_s));
    open();
    // The entry dated ahead shows even on Today: a range cuts off what is too old, not what is
    // still to come.
    EXPECT_EQ(list(), u"future today late today early"_s);
    pick(1);
    // The headings as the pinned locale (American English) writes them.
    EXPECT_EQ(list(), u"[THU MAR 6] future [TODAY] today late today early [YESTERDAY] yesterday "
                      u"[SAT MAR 1] saturday [WED FEB 26] six days ago"_s);
    render(u"home-many-days"_s);
    pick(2);
    EXPECT_EQ(list(), u"[THU MAR 6] future [TODAY] today late today early [YESTERDAY] yesterday "
                      u"[SAT MAR 1] saturday [WED FEB 26] six days ago [TUE FEB 25] seven days ago "
                      u"[WED FEB 5] 27 days ago"_s);
    // The statistics count all nine.
    EXPECT_EQ(view().statistics()->stats()[2].value, u"9"_s);
}

TEST_F(HomeViewTest, ARangeWithoutEntriesSaysSoWhileOlderOnesExist) {
    add(dictation(march(3, 10, 0), u"yesterday"_s, u"yesterday"_s));
    add(dictation(QDateTime(QDate(2025, 1, 10), QTime(10, 0)), u"january"_s, u"january"_s));
    open();
    EXPECT_EQ(list(), u"\"Nothing yet today. Hold right ctrl and say something.\""_s);
    // The front entry is the newest, yesterday's. That leaves the one of 10 January, 53 days old
    // and beyond the 28 of All, so the list is empty while the session count stays at 1.
    rig.state->sessions().deleteEntry(rig.state->sessions().entries().front().id);
    pick(2);
    EXPECT_EQ(list(), u"\"Nothing in the last four weeks. Hold right ctrl and say something.\""_s);
    EXPECT_EQ(view().statistics()->stats()[2].value, u"1"_s);
}

TEST_F(HomeViewTest, ALongEntryAndARawOnlyEntry) {
    add(test::longDictation(march(4, 8, 0)));
    add(test::rawBornDictation(march(4, 9, 0)));
    open();
    render(u"home-long-and-raw"_s);
    ASSERT_EQ(view().rows().size(), 2u);
    // The 9:00 entry comes first, so row 0 is the raw-only one. It shows its raw text and has no
    // control for switching, and row 1 is the long one.
    EXPECT_EQ(view().rows()[0]->body()->text(), u"typed as said um"_s);
    EXPECT_EQ(view().rows()[0]->aiControl(), nullptr);
    // A body as tall as its width asks for shows that the wrapped text is not cut off. The line
    // count below makes sure it really wraps.
    EXPECT_EQ(view().rows()[1]->body()->height(),
              view().rows()[1]->body()->heightForWidth(view().rows()[1]->body()->width()));
    EXPECT_GT(view().rows()[1]->body()->lineCount(), 10);
}

TEST_F(HomeViewTest, CardsStayWhileOnlyTheirEntryChanges) {
    add(dictation(march(4, 8, 0), u"Send it."_s, u"send it"_s));
    open();
    render(u"home-before-diff"_s);
    // Taken while the card shows its polished text. The later comparison needs an entry this
    // short, whose diff takes no more lines than the text did.
    const int tall = view().heightForWidth(view().width());
    DictationRow* before = view().rows()[0];
    // Goes through the state, not just the card: the click changes the stored entry, and the pane
    // must update the card it has instead of making another.
    QTest::mouseClick(before->aiControl(), Qt::LeftButton);
    ASSERT_EQ(view().rows().size(), 1u);
    EXPECT_EQ(view().rows()[0], before) << "the same card, now showing the diff";
    // The header and figures made anew count at once: a layout pass now keeps the pane's height.
    EXPECT_EQ(view().heightForWidth(view().width()), tall);
    EXPECT_TRUE(before->showsDiff());
    EXPECT_EQ(counted.of("toggleRawPolish").size(), 1u);
    render(u"home-diff"_s);

    // A new take lands on top; the earlier card is kept.
    add(dictation(march(4, 9, 15), u"Newest."_s, u"newest"_s));
    ASSERT_EQ(view().rows().size(), 2u);
    EXPECT_EQ(view().rows()[0]->entry().polished, u"Newest."_s);
    EXPECT_EQ(view().rows()[1], before);
    // The diff was worked out once, for the click. Adding another entry must not make the kept
    // card do it again.
    EXPECT_EQ(before->diffRuns(), 1);
}

TEST_F(HomeViewTest, TheStatisticsFollowTheHistory) {
    open();
    // The last argument is the stored word count, which wins over the three words of the text.
    // Over 60 seconds, 12,345 words also give 12,345 a minute, so the first two figures agree.
    DictationEntry e = dictation(march(4, 9, 0), u"a b c"_s, u"a b c"_s, 12345);
    e.durationSec = 60;
    add(e);
    rig.state->sessions().addKeystrokesSaved(2500);
    QStringList cells;
    for (const StatCell& cell : view().statistics()->stats())
        cells << cell.value;
    EXPECT_EQ(cells, (QStringList{u"12,345"_s, u"12,345"_s, u"1"_s, u"2,500"_s}));
    EXPECT_TRUE(view().statistics()->stats()[1].highlighted);
}

TEST_F(HomeViewTest, Geometry) {
    add(dictation(march(4, 9, 0), u"second"_s, u"second"_s));
    add(dictation(march(4, 9, 5), u"first"_s, u"first"_s));
    open();
    // Today has no headings, so the range of 7 days is picked to have one to measure.
    pick(1);
    render(u"home-geometry"_s);
    const auto at = [&](const QWidget* w) { return QRect(w->mapTo(&view(), QPoint(0, 0)), w->size()); };
    // Header, figures and the card one below the other, full width.
    EXPECT_EQ(at(view().header()).top(), 0);
    EXPECT_EQ(at(view().statistics()).top(), at(view().header()).bottom() + 1);
    const QWidget* card = view().rangeControl()->parentWidget();
    EXPECT_EQ(at(card).top(), at(view().statistics()).bottom() + 1);
    EXPECT_EQ(at(card).width(), view().width());
    // In the card: 16 above the title row, 18 at the sides; the range control at the right, centred on
    // the title; the list 4 below the row; heading and cards 12 apart.
    const QWidget* title = card->findChild<CardTitle*>();
    const QRect range = at(view().rangeControl());
    // Title and control share a row but may differ in height, so the higher top edge is the one
    // that sits 16 below the card's. The lower bottom edge counts in the same way for the list
    // further down.
    EXPECT_EQ(std::min(at(title).top(), range.top()), at(card).top() + 16);
    EXPECT_EQ(range.right() + 1, at(card).right() + 1 - 18);
    // Centres are whole pixels, so two heights whose difference is odd cannot line up exactly; one
    // pixel is allowed.
    EXPECT_NEAR(range.center().y(), at(title).center().y(), 1);
    const QList<QWidget*> items = view().listItems();
    ASSERT_EQ(items.size(), 3); // TODAY, first, second
    EXPECT_EQ(at(items[0]).top(), std::max(at(title).bottom(), range.bottom()) + 1 + 4);
    EXPECT_EQ(at(items[1]).top(), at(items[0]).bottom() + 1 + 12);
    EXPECT_EQ(at(items[2]).top(), at(items[1]).bottom() + 1 + 12);
    EXPECT_EQ(at(items[1]).left(), at(card).left() + 18);
    EXPECT_EQ(at(items[1]).right(), at(card).right() - 18);
}

TEST_F(HomeViewTest, TheEmptyTextHas24AboveAndBelow) {
    open();
    render(u"home-empty-geometry"_s);
    const QList<QWidget*> items = view().listItems();
    ASSERT_EQ(items.size(), 1);
    auto* text = qobject_cast<QLabel*>(items[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->contentsMargins(), QMargins(0, 24, 0, 24));
    // The margins belong to the label, so its height includes them. One line of the font between
    // the two 24s also means that the text must fit without wrapping.
    EXPECT_EQ(text->height(), 24 + QFontMetrics(text->font()).height() + 24);
}

TEST_F(HomeViewTest, TheGreetingFollowsTheClockWhenThePaneRedraws) {
    rig.clock.set(march(4, 17, 0));
    open();
    EXPECT_EQ(texts(view().header()).front(), u"Good evening"_s);
    render(u"home-evening"_s);
}

// Left open with nothing added: the greeting, the date, the list of today and the day headings turn
// with the clock, at midnight and at each of the greeting's hours.
TEST_F(HomeViewTest, TheHeaderAndTheDaysTurnWithTheClockWhileNothingElseChanges) {
    rig.clock.set(march(4, 23, 30));
    add(dictation(march(4, 22, 0), u"tonight"_s, u"tonight"_s));
    add(dictation(march(3, 10, 0), u"monday"_s, u"monday"_s));
    open();
    // Looks the labels up at each call, because the header may have been made anew since the last
    // one.
    const auto header = [&] { return texts(view().header()).join(u" / "_s); };
    EXPECT_EQ(header(), u"Good evening / Tuesday, March 4. Everything you said stayed on this computer."_s);
    EXPECT_EQ(list(), u"tonight"_s);
    pick(1);
    EXPECT_EQ(list(), u"[TODAY] tonight [YESTERDAY] monday"_s);

    rig.clock.advance(std::chrono::minutes(31)); // 0:01
    EXPECT_EQ(header(), u"Good evening / Wednesday, March 5. Everything you said stayed on this computer."_s);
    // Both headings move on by a day: today's entry is now yesterday's, and the one before it gets
    // its date.
    EXPECT_EQ(list(), u"[YESTERDAY] tonight [MON MAR 3] monday"_s);
    pick(0);
    EXPECT_EQ(list(), u"\"Nothing yet today. Hold right ctrl and say something.\""_s);

    struct Turn {
        int hour, minute;
        const char* greeting;
    };
    // Each hour at which the greeting changes is tried twice, at the last minute before it and on
    // the hour itself: 4:59 and 5:00, 11:59 and 12:00, 16:59 and 17:00.
    for (const Turn& turn :
         {Turn{4, 59, "Good evening"}, Turn{5, 0, "Good morning"}, Turn{11, 59, "Good morning"},
          Turn{12, 0, "Good afternoon"}, Turn{16, 59, "Good afternoon"}, Turn{17, 0, "Good evening"}}) {
        // Moves the clock by the distance to the next time, first from 0:01 to 4:59, which is 298
        // minutes. The times must stay in rising order, or the step would be negative.
        rig.clock.advance(
            std::chrono::milliseconds(rig.clock.now().msecsTo(march(5, turn.hour, turn.minute))));
        EXPECT_EQ(texts(view().header()).front(), QString::fromUtf8(turn.greeting))
            << turn.hour << ":" << turn.minute;
    }
    render(u"home-next-evening"_s);
}

} // namespace
} // namespace quorvel
