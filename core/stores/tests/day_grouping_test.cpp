/*
 * Checks how dates become day offsets, headings, groups and times of day. Expected values are
 * written for fixed moments passed in as "now", so the results do not depend on when the tests
 * run. The cases crowd around midnight, the year's end and a clock change, where counting elapsed
 * hours would give a different day than counting calendar days. Tables of cases carry a name or
 * date into the failure message.
 */
#include "CoreTestSupport.h"
#include "quorvel/core/stores/DayGrouping.h"
#include "quorvel/core/stores/DictationEntry.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quorvel::test::local;
namespace DayGrouping = quorvel::DayGrouping;

namespace {

struct LabelCase {
    QDateTime date;
    const char16_t* expected;
};

// The tests run in Europe/Berlin; "now" is shortly after midnight on Tuesday 4 March 2025.
TEST(DayGroupingTest, Labels) {
    // Half past midnight makes the difference visible: 23:50 the evening before is only 40 minutes
    // ago, yet must read as yesterday.
    const QDateTime now = local(2025, 3, 4, 0, 30);
    const LabelCase cases[] = {
        {local(2025, 3, 4, 0, 0), u"TODAY"},        {local(2025, 3, 4, 23, 59), u"TODAY"},
        {local(2025, 3, 3, 23, 50), u"YESTERDAY"}, // less than 24 hours ago
        {local(2025, 3, 3, 0, 0), u"YESTERDAY"},    {local(2025, 3, 2, 23, 59), u"SUN 2 MAR"},
        {local(2025, 3, 1, 9, 0), u"SAT 1 MAR"},    {local(2025, 3, 6, 9, 0), u"THU 6 MAR"}, // after today
        {local(2024, 12, 25, 9, 0), u"WED 25 DEC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayGrouping::label(c.date, now), QString::fromUtf16(c.expected))
            << c.date.toString().toStdString();
}

TEST(DayGroupingTest, LabelsByOffset) {
    const QDateTime now = local(2025, 3, 4, 0, 30);
    EXPECT_EQ(DayGrouping::labelForOffset(0, QDateTime()), u"TODAY"_s); // no calendar needed
    EXPECT_EQ(DayGrouping::labelForOffset(1, now), u"YESTERDAY"_s);
    EXPECT_EQ(DayGrouping::labelForOffset(2, now), u"SUN 2 MAR"_s);
    // Negative offsets lie after today, so -1 from Tuesday 4 March is Wednesday the 5th.
    EXPECT_EQ(DayGrouping::labelForOffset(-1, now), u"WED 5 MAR"_s);
}

// From 23:30 on the 29th to 00:10 on the 31st only 23 hours and 40 minutes pass. Dividing that by
// 24 hours would give 0, but the calendar moves on by 2 days. Swapping the arguments must only
// flip the sign.
TEST(DayGroupingTest, OffsetsFollowCalendarDaysAcrossTheClockChange) {
    // Summer time starts in Berlin on 30 March 2025: that day has 23 hours.
    EXPECT_EQ(DayGrouping::dayOffset(local(2025, 3, 29, 23, 30), local(2025, 3, 31, 0, 10)), 2);
    EXPECT_EQ(DayGrouping::dayOffset(local(2025, 3, 31, 0, 10), local(2025, 3, 29, 23, 30)), -2);
}

// Builds an entry that can be recognised later: the name goes into polished, which dump() prints.
quorvel::DictationEntry at(const QDateTime& date, const char* name) {
    quorvel::DictationEntry e;
    e.id = QUuid::createUuid();
    e.date = date;
    e.polished = QString::fromUtf8(name);
    return e;
}

// Groups as one line: "offset:name,name offset:name".
std::string dump(const std::vector<DayGrouping::DayGroup>& groups) {
    std::string out;
    for (const auto& g : groups) {
        // The space goes in front of every group but the first, so an empty list gives an empty
        // string and the expected texts need no trailing blank.
        out += (out.empty() ? "" : " ") + std::to_string(g.offset) + ':';
        for (std::size_t i = 0; i < g.entries.size(); ++i)
            out += (i ? "," : "") + g.entries[i].polished.toStdString();
    }
    return out;
}

// One input list with the results expected from both groupByDay and firstOfDay.
struct GroupCase {
    const char* name;
    QDateTime now;
    std::vector<quorvel::DictationEntry> entries; // in store order
    // Written in the form dump() produces: "0:a 1:b,c" means a today, then b and c yesterday.
    const char* groups;
    // One flag per entry, in the order of entries and not in the order of the groups.
    std::vector<bool> firstOfDay;
};

TEST(DayGroupingTest, GroupsByCalendarDay) {
    // Shared by three entries, so their dates are exactly equal and only the input order can
    // separate them.
    const QDateTime stamp = local(2025, 3, 4, 9, 0);
    // In the year's end case, 31 December 2023 is 367 days before 1 January 2025: 366 for the leap
    // year 2024 and one more.
    const GroupCase cases[] = {
        {"empty", local(2025, 3, 4, 12, 0), {}, "", {}},
        {"today and three days ago, nothing between",
         local(2025, 3, 4, 12, 0),
         {at(local(2025, 3, 4, 10, 0), "a"), at(local(2025, 3, 1, 10, 0), "b")},
         "0:a 3:b",
         {true, true}},
        {"across midnight: a minute before is yesterday",
         local(2025, 3, 4, 0, 1),
         {at(local(2025, 3, 4, 0, 0), "a"), at(local(2025, 3, 3, 23, 59), "b"),
          at(local(2025, 3, 3, 0, 0), "c")},
         "0:a 1:b,c",
         {true, true, false}},
        {"across the year's end",
         local(2025, 1, 1, 0, 30),
         {at(local(2025, 1, 1, 0, 10), "a"), at(local(2024, 12, 31, 23, 50), "b"),
          at(local(2023, 12, 31, 9, 0), "c")},
         "0:a 1:b 367:c",
         {true, true, true}},
        {"a day after today comes first",
         local(2025, 3, 4, 12, 0),
         {at(local(2025, 3, 6, 9, 0), "future"), at(local(2025, 3, 4, 9, 0), "a")},
         "-2:future 0:a",
         {true, true}},
        {"newest first within a day, whatever the store's order",
         local(2025, 3, 4, 12, 0),
         {at(local(2025, 3, 4, 8, 0), "early"), at(local(2025, 3, 4, 11, 0), "late"),
          at(local(2025, 3, 3, 8, 0), "y")},
         "0:late,early 1:y",
         {true, false, true}},
        {"equal dates keep their order",
         local(2025, 3, 4, 12, 0),
         {at(stamp, "first"), at(stamp, "second"), at(stamp, "third")},
         "0:first,second,third",
         {true, false, false}},
    };
    // Both functions get the same list, but their orders can differ. For early, late and y the
    // group reads late before early, while the flags are true, false, true, because early is the
    // first of its day in the list.
    for (const auto& c : cases) {
        EXPECT_EQ(dump(DayGrouping::groupByDay(c.entries, c.now)), c.groups) << c.name;
        EXPECT_EQ(DayGrouping::firstOfDay(c.entries, c.now), c.firstOfDay) << c.name;
    }
}

TEST(DayGroupingTest, LabelsAcrossTheYearsEnd) {
    const QDateTime now = local(2025, 1, 1, 0, 30);
    EXPECT_EQ(DayGrouping::labelForOffset(1, now), u"YESTERDAY"_s);
    // Two days before 1 January 2025 is Monday 30 December 2024, so the heading has to cross into
    // the old year.
    EXPECT_EQ(DayGrouping::labelForOffset(2, now), u"MON 30 DEC"_s);
    EXPECT_EQ(DayGrouping::label(local(2024, 12, 31, 23, 59), now), u"YESTERDAY"_s);
}

// Headings and the rows' times in the user's locale, with the clock pinned shortly after midnight on New
// Year's Day: yesterday and the days before lie in the year before, a day after today in the new one.
TEST(DayGroupingTest, HeadingsAndTimesFollowTheLocale) {
    const QDateTime now = local(2025, 1, 1, 0, 30);
    // The en_US times hold U+202F, a narrow no-break space, before AM and PM; an ordinary space
    // would not compare equal.
    const struct {
        const char* locale;
        const char16_t *today, *yesterday, *dated, *future, *morning, *evening;
    } cases[] = {
        {"en_GB", u"TODAY", u"YESTERDAY", u"MON 30 DEC", u"FRI 3 JAN", u"09:05", u"21:07"},
        {"en_US", u"TODAY", u"YESTERDAY", u"MON DEC 30", u"FRI JAN 3", u"9:05\u202FAM", u"9:07\u202FPM"},
        {"de_DE", u"HEUTE", u"GESTERN", u"MO. 30. DEZ.", u"FR. 3. JAN.", u"09:05", u"21:07"},
        {"C", u"TODAY", u"YESTERDAY", u"MON 30 DEC", u"FRI 3 JAN", u"09:05", u"21:07"}, // no language chosen
    };
    // One time before noon and one after, so a 12-hour clock and a 24-hour clock give different
    // texts for the evening.
    quorvel::DictationEntry morning, evening;
    morning.date = local(2025, 1, 1, 9, 5);
    evening.date = local(2024, 12, 31, 21, 7);
    for (const auto& c : cases) {
        // Pinned anew for each case and gone at the end of the round, so no case sees the locale
        // of the one before.
        quorvel::test::PinnedLocale pinned(c.locale);
        // Adds the locale and the kind of text to a failure, which the compared strings alone
        // would not reveal.
        const auto expect = [&](const QString& shown, const char16_t* wanted, const char* what) {
            EXPECT_EQ(shown, QString::fromUtf16(wanted)) << c.locale << ' ' << what;
        };
        // Each heading is asked for twice, by offset and by a date at the edge of that day, and
        // both ways must agree.
        expect(DayGrouping::labelForOffset(0, now), c.today, "today");
        expect(DayGrouping::label(local(2025, 1, 1, 0, 0), now), c.today, "today's first minute");
        expect(DayGrouping::labelForOffset(1, now), c.yesterday, "yesterday");
        expect(DayGrouping::label(local(2024, 12, 31, 23, 59), now), c.yesterday, "a minute before midnight");
        expect(DayGrouping::labelForOffset(2, now), c.dated, "two days back");
        expect(DayGrouping::label(local(2024, 12, 30, 0, 0), now), c.dated, "two days back by date");
        // Offset -2 from New Year's Day is Friday 3 January, in the same year as "now".
        expect(DayGrouping::labelForOffset(-2, now), c.future, "a day after today");
        expect(morning.timeText(), c.morning, "a morning's time");
        expect(evening.timeText(), c.evening, "an evening's time");
    }
}

// Pins no locale of its own, so it checks the format under the locale the test run starts with.
TEST(DayGroupingTest, TimeOfDayIs24HourLocalTime) {
    quorvel::DictationEntry e;
    e.date = local(2025, 3, 4, 21, 7);
    EXPECT_EQ(e.timeText(), u"21:07"_s);
}

} // namespace
