// The History pane in its states (empty, one entry, many days, a long entry, a raw-only entry), rendered
// at ratios 1 and 2: one card per day with entries, nearest first, each day newest first; the cards'
// titles and the rows' frame names follow the date; deleting a day's last entry takes its card away.
#include "DictationRow.h"
#include "DictationRowList.h"
#include "HistoryView.h"
#include "MetaLine.h"
#include "PanesTestSupport.h"
#include "quorvel/kit/Theme.h"

#include "CoreTestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvel {
namespace {

using test::dictation;
using test::march;

// Fills a real store through add(), opens the pane on it and reads the pane back as text, so most
// checks compare one string. The entries are written to the store and not to the pane: a change
// made after open() has to reach the pane by itself, and several tests depend on that.
class HistoryViewTest : public ::testing::Test {
protected:
    // The 4th at 09:30 is "now" unless a test sets another time, so march(4, ...) falls under
    // TODAY and march(3, ...) under YESTERDAY.
    void SetUp() override { rig.clock.set(march(4, 9, 30)); }
    // Calling it again replaces the stage, so rows and lists taken from the earlier pane must not
    // be used afterwards. The locale test opens one pane per locale this way.
    HistoryView& open() {
        stage = std::make_unique<test::Stage>(new HistoryView(*rig.state, rig.clock), 12, Theme::card);
        return view();
    }
    // The cast is unchecked and the stage is null until open() has run, so call open() first.
    HistoryView& view() { return static_cast<HistoryView&>(stage->widget()); }
    // Hands back a copy, so that a test can build the expected frame name or delete by id later
    // without searching the store.
    DictationEntry add(const DictationEntry& e) {
        rig.state->sessions().add(e);
        return e;
    }
    QImage render(const QString& name) { return test::renderBoth(*stage, 716, name); }
    // Cards as text: "TITLE: row, row | TITLE: row".
    QString cards() {
        QStringList out;
        const QStringList titles = view().dayTitles();
        // Titles and lists are parallel: index i names the same card in both. An empty history
        // gives no titles and so an empty string.
        const auto lists = view().dayLists();
        for (int i = 0; i < titles.size(); ++i) {
            QStringList rows;
            // Takes the entry's polished text, not what the row paints, so a row showing its diff
            // reads the same here.
            for (DictationRow* row : lists[std::size_t(i)]->rows())
                rows << row->entry().polished;
            out << titles[i] + u": "_s + rows.join(u", "_s);
        }
        return out.join(u" | "_s);
    }
    QStringList texts() {
        QStringList all;
        // isVisibleTo() asks whether the label would show if the pane did, so hidden labels drop
        // out even when the pane itself is not on screen.
        for (auto* label : view().findChildren<QLabel*>())
            if (label->isVisibleTo(&view())) all << label->text();
        return all;
    }

    // Declared before the stage and so destroyed after it: the pane works on this state and clock
    // until it is gone.
    test::StateRig rig;
    std::unique_ptr<test::Stage> stage;
};

TEST_F(HistoryViewTest, EmptyHistory) {
    open();
    EXPECT_EQ(texts(),
              (QStringList{
                  u"History"_s, u"Stored locally, searchable, yours."_s, u"Your dictations"_s,
                  u"Nothing here yet. Your dictations land here the moment you finish your first one."_s}));
    EXPECT_NE(view().emptyCard(), nullptr);
    EXPECT_TRUE(view().dayTitles().isEmpty());
    render(u"history-empty"_s);
}

TEST_F(HistoryViewTest, OneEntry) {
    const DictationEntry e =
        add(dictation(march(4, 9, 12), u"Send the report by Friday."_s, u"send the report"_s));
    open();
    EXPECT_EQ(cards(), u"TODAY: Send the report by Friday."_s);
    EXPECT_EQ(view().emptyCard(), nullptr);
    // A frame name is "hist-", the card's title in lower case, a dash, and the id in upper case
    // without braces.
    EXPECT_EQ(view().dayLists()[0]->rows()[0]->frameID(),
              u"hist-today-"_s + e.id.toString(QUuid::WithoutBraces).toUpper());
    render(u"history-one-entry"_s);
}

TEST_F(HistoryViewTest, OneCardPerDayNearestFirst) {
    // Added out of order on purpose: the order of the cards and rows has to come from the dates,
    // not from the order of adding. The entry dated two days ahead gets its own card above TODAY.
    add(dictation(march(1, 10, 0), u"saturday"_s, u"x"_s));
    add(dictation(march(4, 7, 0), u"early"_s, u"x"_s));
    add(dictation(march(6, 8, 0), u"future"_s, u"x"_s));
    add(dictation(march(4, 9, 0), u"late"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2024, 12, 31), QTime(23, 0)), u"new year's eve"_s, u"x"_s));
    open();
    EXPECT_EQ(cards(),
              u"THU 6 MAR: future | TODAY: late, early | SAT 1 MAR: saturday | TUE 31 DEC: new year's eve"_s);
    // No card for the days between; every entry shows, however old.
    EXPECT_EQ(view().dayLists()[2]->rows()[0]->frameID().section(u'-', 0, 1), u"hist-sat 1 mar"_s);
    render(u"history-many-days"_s);
}

TEST_F(HistoryViewTest, Geometry) {
    add(dictation(march(3, 9, 0), u"yesterday"_s, u"x"_s));
    add(dictation(march(4, 9, 0), u"second"_s, u"x"_s));
    add(dictation(march(4, 9, 5), u"first"_s, u"x"_s));
    open();
    render(u"history-geometry"_s);
    // Puts widgets with different parents into the pane's coordinates, so that their edges can be
    // compared.
    const auto at = [&](const QWidget* w) { return QRect(w->mapTo(&view(), QPoint(0, 0)), w->size()); };
    const auto lists = view().dayLists();
    ASSERT_EQ(lists.size(), 2u);
    // The title 8 above the rows, rows 12 apart, cards padded 16 and 18 and 16 apart (the card's margin).
    for (DictationRowList* list : lists) {
        const QWidget* face = list->parentWidget();
        const QWidget* title = face->findChild<QLabel*>();
        EXPECT_EQ(at(title).top(), at(face).top() + 16);
        // The title's contents rectangle is relative to the title itself, hence the mapped top
        // added to it. Leaving its margins out measures the 8 from the text.
        const int titleTextBottom = at(title).top() + title->contentsRect().bottom() + 1; // margins aside
        EXPECT_EQ(at(list).top(), titleTextBottom + 8);
        EXPECT_EQ(at(list).left(), at(face).left() + 18);
        // QRect::bottom() is the last row inside: top 0 and height 20 give 19. The + 1 makes it
        // the edge where the next thing may start.
        EXPECT_EQ(at(face).bottom() + 1, at(list).bottom() + 1 + 16);
    }
    EXPECT_EQ(at(lists[0]->rows()[1]).top(), at(lists[0]->rows()[0]).bottom() + 1 + 12);
    EXPECT_EQ(at(lists[1]->parentWidget()).top(), at(lists[0]->parentWidget()).bottom() + 1 + 16);
}

TEST_F(HistoryViewTest, EqualTimesKeepTheStoresOrder) {
    // With equal times the date decides nothing, so a sort that is not stable could swap the two
    // rows.
    const QDateTime same = march(4, 9, 0);
    add(dictation(same, u"first"_s, u"x"_s));
    add(dictation(same, u"second"_s, u"x"_s)); // the store puts a new entry first
    open();
    EXPECT_EQ(cards(), u"TODAY: second, first"_s);
}

TEST_F(HistoryViewTest, DeletingADaysLastEntryRemovesItsCard) {
    const DictationEntry yesterday = add(dictation(march(3, 9, 0), u"yesterday"_s, u"x"_s));
    const DictationEntry today = add(dictation(march(4, 9, 0), u"today"_s, u"x"_s));
    open();
    render(u"history-before-delete"_s);
    // Days run newest first, so index 0 is today's card, the one the deletion must leave alone.
    // The pointer is kept to compare identity: an equal row built anew would fail.
    DictationRow* kept = view().dayLists()[0]->rows()[0];
    rig.state->sessions().deleteEntry(yesterday.id);
    EXPECT_EQ(cards(), u"TODAY: today"_s);
    EXPECT_EQ(view().dayLists()[0]->rows()[0], kept) << "the other day's card keeps its row";
    // The cards made anew count at once: the pane measures as one built afresh does.
    test::Stage fresh(new HistoryView(*rig.state, rig.clock), 12, Theme::card);
    test::renderBoth(fresh, 716, u"history-after-delete"_s);
    // Both panes are measured at the same width. The open one has not been rendered since the
    // deletion, so a height left over from the removed card would show here.
    EXPECT_EQ(view().heightForWidth(fresh.widget().width()),
              fresh.widget().heightForWidth(fresh.widget().width()));
    rig.state->sessions().deleteEntry(today.id);
    EXPECT_EQ(cards(), QString());
    EXPECT_NE(view().emptyCard(), nullptr);
}

TEST_F(HistoryViewTest, AfterMidnightTodayBecomesYesterday) {
    const DictationEntry e = add(dictation(march(4, 23, 50), u"late"_s, u"x"_s));
    open();
    EXPECT_EQ(cards(), u"TODAY: late"_s);
    // The same pane stays open across the date change. The new entry makes a TODAY card, and the
    // earlier one has to move to YESTERDAY, frame name included.
    rig.clock.set(march(5, 0, 10));
    add(dictation(march(5, 0, 5), u"after midnight"_s, u"x"_s));
    EXPECT_EQ(cards(), u"TODAY: after midnight | YESTERDAY: late"_s);
    EXPECT_EQ(view().dayLists()[1]->rows()[0]->frameID(),
              u"hist-yesterday-"_s + e.id.toString(QUuid::WithoutBraces).toUpper());
}

// The cards' titles and the rows' times in the user's locale, shortly after midnight on New Year's Day.
TEST_F(HistoryViewTest, TitlesAndTimesFollowTheLocale) {
    // Days are calendar days, not spans of 24 hours: the entry of 23:50 is 40 minutes old at 0:30
    // and still belongs to YESTERDAY.
    rig.clock.set(QDateTime(QDate(2025, 1, 1), QTime(0, 30)));
    add(dictation(QDateTime(QDate(2025, 1, 1), QTime(0, 10)), u"new year"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2024, 12, 31), QTime(23, 50)), u"eve"_s, u"x"_s));
    add(dictation(QDateTime(QDate(2024, 12, 30), QTime(9, 5)), u"monday"_s, u"x"_s));
    // The locale decides the order of day and month, the words for today and yesterday, the dots
    // of the abbreviations and the clock. American times have a narrow no-break space before AM,
    // which an ordinary space would not match.
    const struct {
        const char* locale;
        const char16_t *cards, *lastFrame, *lastTime;
    } cases[] = {
        {"en_GB", u"TODAY: new year | YESTERDAY: eve | MON 30 DEC: monday", u"hist-mon 30 dec", u"09:05"},
        {"en_US", u"TODAY: new year | YESTERDAY: eve | MON DEC 30: monday", u"hist-mon dec 30",
         u"9:05\u202FAM"},
        {"de_DE", u"HEUTE: new year | GESTERN: eve | MO. 30. DEZ.: monday", u"hist-mo. 30. dez.", u"09:05"},
    };
    for (const auto& c : cases) {
        // Pinned before open(), so that the pane is built under this locale, and released at the
        // end of each round.
        test::PinnedLocale pinned(c.locale);
        open();
        EXPECT_EQ(cards(), QString::fromUtf16(c.cards)) << c.locale;
        DictationRow* last = view().dayLists()[2]->rows()[0];
        // Keeps the first two fields between dashes, "hist" and the day. The id has dashes of its
        // own and falls away with the rest.
        EXPECT_EQ(last->frameID().section(u'-', 0, 1), QString::fromUtf16(c.lastFrame)) << c.locale;
        EXPECT_EQ(last->meta()->text().section(u" · "_s, 0, 0), QString::fromUtf16(c.lastTime)) << c.locale;
        render(u"history-locale-"_s + QString::fromLatin1(c.locale));
    }
}

TEST_F(HistoryViewTest, ALongEntryAndARawOnlyEntry) {
    add(test::longDictation(march(3, 8, 0)));
    add(test::rawBornDictation(march(4, 9, 0)));
    DictationEntry flipped =
        dictation(march(4, 8, 0), u"So I think we should go."_s, u"um so I think we should go"_s);
    // Set before add(), so the entry enters the store already showing its raw side. At 8:00 it
    // comes below the raw-only one of 9:00, which makes it row 1 of today's card.
    flipped.showRaw = true;
    add(flipped);
    open();
    render(u"history-long-and-raw"_s);
    EXPECT_EQ(cards().section(u':', 0, 0), u"TODAY"_s);
    EXPECT_TRUE(view().dayLists()[0]->rows()[1]->showsDiff());
}

// Left open with nothing added, the cards take their new days at midnight: today's become yesterday's.
TEST_F(HistoryViewTest, TheDayTitlesTurnAtMidnightWhileNothingElseChanges) {
    rig.clock.set(march(4, 23, 30));
    add(dictation(march(4, 22, 0), u"tonight"_s, u"tonight"_s));
    add(dictation(march(3, 10, 0), u"monday"_s, u"monday"_s));
    open();
    EXPECT_EQ(cards(), u"TODAY: tonight | YESTERDAY: monday"_s);
    // 23:30 and 29 minutes make 23:59, where the titles must still hold; one more minute makes
    // midnight, where they must have turned. Checking both catches a turn that comes early as well
    // as one that comes late.
    rig.clock.advance(29min);
    EXPECT_EQ(cards(), u"TODAY: tonight | YESTERDAY: monday"_s);
    rig.clock.advance(1min);
    EXPECT_EQ(cards(), u"YESTERDAY: tonight | MON 3 MAR: monday"_s);
    EXPECT_EQ(view().dayLists().front()->rows().front()->frameID().section(u'-', 0, 1), u"hist-yesterday"_s);
    render(u"history-after-midnight"_s);
}

} // namespace
} // namespace quorvel
