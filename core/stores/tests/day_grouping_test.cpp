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
    EXPECT_EQ(DayGrouping::labelForOffset(-1, now), u"WED 5 MAR"_s);
}

TEST(DayGroupingTest, OffsetsFollowCalendarDaysAcrossTheClockChange) {
    // Summer time starts in Berlin on 30 March 2025: that day has 23 hours.
    EXPECT_EQ(DayGrouping::dayOffset(local(2025, 3, 29, 23, 30), local(2025, 3, 31, 0, 10)), 2);
    EXPECT_EQ(DayGrouping::dayOffset(local(2025, 3, 31, 0, 10), local(2025, 3, 29, 23, 30)), -2);
}

TEST(DayGroupingTest, TimeOfDayIs24HourLocalTime) {
    quorvel::DictationEntry e;
    e.date = local(2025, 3, 4, 21, 7);
    EXPECT_EQ(e.timeText(), u"21:07"_s);
}

} // namespace
