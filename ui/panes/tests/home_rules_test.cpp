// The Home pane's rules as tables: the greeting by the hour, the date line in a pinned locale, the
// grouping of thousands, the ranges and their empty texts, the key they name and the statistics.
#include "CoreTestSupport.h"
#include "HomeRules.h"
#include "ShellTestSupport.h"
#include "quorvel/core/stores/SessionStore.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

QDateTime at(int hour, int minute) {
    return QDateTime(QDate(2025, 3, 4), QTime(hour, minute)); // local time (the tests' zone is Berlin)
}

using test::PinnedLocale;

TEST(HomeRulesTest, GreetingByTheHour) {
    const struct {
        int hour, minute;
        const char* greeting;
    } cases[] = {
        {0, 0, "Good evening"},   {4, 59, "Good evening"},   {5, 0, "Good morning"},
        {11, 59, "Good morning"}, {12, 0, "Good afternoon"}, {16, 59, "Good afternoon"},
        {17, 0, "Good evening"},  {23, 59, "Good evening"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::greeting(at(c.hour, c.minute)), QString::fromLatin1(c.greeting))
            << c.hour << ':' << c.minute;
    // The hour is the local one, whatever zone the time was given in.
    EXPECT_EQ(HomeRules::greeting(QDateTime(QDate(2025, 3, 4), QTime(4, 30), QTimeZone::utc())),
              u"Good morning"_s);
}

TEST(HomeRulesTest, TheDateLineFollowsTheLocale) {
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"en_US", "Tuesday, March 4"},
        {"en_GB", "Tuesday, 4 March"},
        {"de_DE", "Dienstag, 4. März"},
        {"C", "Tuesday, March 4"},
    };
    for (const auto& c : cases) {
        PinnedLocale pinned(c.locale);
        EXPECT_EQ(HomeRules::subtitle(at(9, 0)).toStdString(),
                  std::string(c.expected) + ". Everything you said stayed on this computer.")
            << c.locale;
    }
}

TEST(HomeRulesTest, ThousandsAreGroupedWithCommas) {
    const struct {
        const char* locale;
        qint64 value;
        const char* expected;
    } cases[] = {
        {"en_US", 0, "0"},
        {"en_US", 999, "999"},
        {"en_US", 1234, "1,234"},
        {"en_US", 1234567, "1,234,567"},
        {"en_US", 12345, "12,345"},
        {"de_DE", 1234567, "1,234,567"}, // the locale's "." becomes ","
        {"fr_FR", 1234567, "1,234,567"}, // and its narrow space
        {"C", 1234567, "1,234,567"},     // a locale that leaves groups out gets them
        {"en_IN", 1234567, "12,34,567"}, // the locale decides the groups' size
    };
    for (const auto& c : cases) {
        PinnedLocale pinned(c.locale);
        EXPECT_EQ(HomeRules::thousands(c.value), QString::fromLatin1(c.expected))
            << c.locale << ' ' << c.value;
    }
}

TEST(HomeRulesTest, RangesAndWhatAnEmptyRangeSays) {
    EXPECT_EQ(HomeRules::rangeItems(), (QStringList{u"Today"_s, u"7 days"_s, u"All"_s}));
    const struct {
        int range;
        bool historyEmpty;
        int maxDays;
        const char* text;
    } cases[] = {
        {0, true, 1, "Nothing yet today. Hold right ctrl and say something."},
        {0, false, 1, "Nothing yet today. Hold right ctrl and say something."},
        {1, false, 7, "Nothing in the last seven days. Hold right ctrl and say something."},
        {2, true, 28, "No dictations yet. Hold right ctrl, talk, and your words land here."},
        // Older entries exist, out of the range's reach: the range is empty, not the history.
        {2, false, 28, "Nothing in the last four weeks. Hold right ctrl and say something."},
        {7, false, 28, "Nothing in the last four weeks. Hold right ctrl and say something."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HomeRules::maxDays(c.range), c.maxDays) << c.range;
        EXPECT_EQ(HomeRules::emptyListText(c.range, c.historyEmpty, u"right ctrl"_s),
                  QString::fromLatin1(c.text))
            << c.range << ' ' << c.historyEmpty;
    }
}

TEST(HomeRulesTest, TheKeyNamedIsTheOneThatIsArmed) {
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"right ctrl", "right ctrl"},
        {"fn", "fn"},
        {" F5 ", "F5"},
        {"space", "space"},
        {"", "right ctrl"},            // nothing stored: the default is armed
        {"no such key", "right ctrl"}, // a name the hotkeys cannot parse arms the default
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::pushToTalkName(QString::fromLatin1(c.stored)), QString::fromLatin1(c.shown))
            << c.stored;
}

TEST(HomeRulesTest, StatisticsCountTheWholeHistory) {
    PinnedLocale pinned("en_US");
    test::ManualClock clock;
    QTemporaryDir folder;
    SessionStore store(folder.path() + u"/s.json"_s, folder.path() + u"/k.json"_s, clock);
    auto dump = [&] {
        QStringList cells;
        for (const StatCell& cell : HomeRules::statistics(store))
            cells << cell.label + u'=' + cell.value + (cell.highlighted ? u"*"_s : QString());
        return cells.join(u' ');
    };
    EXPECT_EQ(dump(), u"WORDS SPOKEN=0 WPM AVERAGE=\u2014* SESSIONS=0 KEYSTROKES SAVED=0"_s);

    DictationEntry e;
    e.date = clock.now().addDays(-60); // older than any range: still counted
    e.polished = u"a b"_s;
    for (int i = 0; i < 3; ++i) {
        e.id = QUuid::createUuid();
        e.wordCountStored = 4000;
        store.add(e);
    }
    EXPECT_EQ(dump(), u"WORDS SPOKEN=12,000 WPM AVERAGE=\u2014* SESSIONS=3 KEYSTROKES SAVED=0"_s)
        << "no entry has a duration";
    e.id = QUuid::createUuid();
    e.wordCountStored = std::nullopt;
    e.polished = u"one\ntwo three"_s; // counted as the store counts: three words
    e.durationSec = 1.5;
    store.add(e);
    store.addKeystrokesSaved(1234567);
    EXPECT_EQ(dump(), u"WORDS SPOKEN=12,003 WPM AVERAGE=120* SESSIONS=4 KEYSTROKES SAVED=1,234,567"_s);
}

} // namespace
} // namespace quorvel
