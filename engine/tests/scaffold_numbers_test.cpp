#include "PassTable.h"
#include "ScaffoldPassesPrivate.h"
#include "TestSupport.h"
#include "quorvel/engine/ScaffoldPasses.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using quorvel::test::expectPass;
using quorvel::test::PassCase;
using quorvel::test::s;
using quorvel::test::u;

namespace {

std::vector<icu::UnicodeString> tokens(std::initializer_list<const char*> words) {
    std::vector<icu::UnicodeString> out;
    for (const char* w : words)
        out.push_back(u(w));
    return out;
}

} // namespace

TEST(SpokenDigitSequence, ThreeOrMoreDigitWords) {
    const PassCase cases[] = {
        {"call five five five one two three four", "call 5551234"},
        {"one, two, three", "123"},
        {"Oh Two Oh", "020"},
        {"zero ,, nine  eight", "098"},
        {"one two", "one two"},
        {"one two three hundred", "one two three hundred"},
        {"one two three four hundred", "123 four hundred"},
        {"one two three million", "one two three million"},
        {"one two \xc5\xbfix", "one two \xc5\xbfix"}, // a long s matches "s" but is no digit word
    };
    expectPass(ScaffoldPasses::spokenDigitSequence, cases);
}

TEST(JoinCompoundNumbers, TensOnesAndScaleRuns) {
    const PassCase cases[] = {
        {"twenty-one", "21"},
        {"Forty Two", "42"},
        {"two hundred and five", "205"},
        {"one thousand two hundred thirty four", "1234"},
        {"three hundred thousand", "300000"},
        {"two thousand and five", "2005"},
        {"one thousand two hundred 34", "1234"},
        {"twelve hundred people", "1200 people"},
        {"0 hundred", "100"},
        {"five", "five"},
        {"hundred", "hundred"},
        {"hundred and thousand", "hundred and thousand"},
        {"two thousand thousand", "two thousand thousand"},
        {"nineteen eighty four", "nineteen 84"},
        {"nineteen hundred and ninety nine", "1999"},
        {"two hundred fifty five thousand", "255000"},
        {"one hundred twenty 5", "125"},
        // side by side, two numbers of one rank are a range or a digit string, not a sum
        {"3-5 thousand", "3-5 thousand"},
        {"two three hundred", "two three hundred"},
        {"one two three hundred", "one two three hundred"},
        {"twelve 5 hundred", "twelve 5 hundred"},
        {"two hundred 12 5", "two hundred 12 5"},
    };
    expectPass(ScaffoldPasses::joinCompoundNumbers, cases);
}

TEST(JoinCompoundNumbers, OverflowIsNoNumber) {
    // Every "hundred" multiplies by 100: ten of them leave the 64-bit range, and the run stays spoken.
    const std::string run =
        "999 hundred hundred hundred hundred hundred hundred hundred hundred hundred hundred";
    EXPECT_EQ(ScaffoldPasses::joinCompoundNumbers(run), run);
    EXPECT_EQ(ScaffoldPasses::joinCompoundNumbers("9 hundred hundred hundred"), "9000000");
}

TEST(ComposeNumberRun, Values) {
    using ScaffoldPasses::composeNumberRun;
    EXPECT_EQ(composeNumberRun({}), 0);
    EXPECT_EQ(composeNumberRun(tokens({"three", "hundred", "thousand"})), 300000);
    EXPECT_EQ(composeNumberRun(tokens({"Two", "Thousand", "AND", "five"})), 2005);
    EXPECT_EQ(composeNumberRun(tokens({"hundred"})), 100);
    EXPECT_EQ(composeNumberRun(tokens({"thousand", "thousand"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"seven", "lots"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"twenty", "5", "hundred"})), 2500);
    EXPECT_EQ(composeNumberRun(tokens({"3", "5", "thousand"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"ten", "five"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"\xd9\xa3", "hundred"})), std::nullopt); // ٣ parses as ASCII only
    EXPECT_EQ(composeNumberRun(tokens({"9223372036854775807"})), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(composeNumberRun(tokens({"9223372036854775807", "one"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"99999999999999999999"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"9223372036854776", "thousand"})), std::nullopt);
}

TEST(GroupThousands, OnlyAllNumericLongerThanThree) {
    const auto g = [](const char* t) { return s(ScaffoldPasses::groupThousands(u(t))); };
    EXPECT_EQ(g("1234"), "1,234");
    EXPECT_EQ(g("1234567"), "1,234,567");
    EXPECT_EQ(g("123"), "123");
    EXPECT_EQ(g("12a45"), "12a45");
    EXPECT_EQ(g(""), "");
}

TEST(NumeralsConservative, BigCardinalsAndOrdinals) {
    const PassCase cases[] = {
        {"the tenth of twelve", "the 10th of 12"},
        {"Ten and TWENTIETH", "10 and 20th"},
        {"eighteen eighteenth thirtieth", "18 18th 30th"},
        {"one of three", "one of three"},
        {"first second third fortieth", "first second third fortieth"},
        {"tens often", "tens often"},
    };
    expectPass(ScaffoldPasses::numeralsConservative, cases);
}

TEST(DigitizeTimes, HoursOnly) {
    const PassCase cases[] = {
        {"five pm", "5 pm"},
        {"Seven o'clock", "7 o'clock"},
        {"nine a.m. sharp", "9 a.m. sharp"},
        {"around seven tonight", "around 7 tonight"},
        {"at three", "at 3"},
        {"meet at five.", "meet at 5."},
        {"By six tomorrow", "By 6 tomorrow"},
        {"at five people", "at five people"},
        {"one pm", "one pm"},
        {"at ten", "at ten"},
    };
    expectPass(ScaffoldPasses::digitizeTimes, cases);
}

// An hour and its minutes before a time word are one clock time, whether the earlier passes wrote
// either of them in digits or not.
TEST(DigitizeTimes, HourAndMinutesBeforeATimeWord) {
    const PassCase cases[] = {
        {"meet at three thirty pm", "meet at 3:30 pm"},
        {"three 30 p.m.", "3:30 p.m."},
        {"Seven forty-five AM sharp", "7:45 AM sharp"},
        {"seven 45 am", "7:45 am"},
        {"12 15 pm", "12:15 pm"},
        {"twelve fifteen pm", "12:15 pm"},
        {"at 11 oh five am", "at 11:05 am"},
        {"one thirty pm", "1:30 pm"}, // "one" with its minutes is a time, though "one pm" is not
        {"seven thirty o'clock", "7:30 o'clock"},
        {"nine sixty pm", "nine sixty pm"}, // no such minute
        {"13 30 pm", "13 30 pm"},           // no such hour
        {"three thirty", "three thirty"},   // no time word: a number of pages, perhaps
        {"three\nthirty pm", "three\nthirty pm"},
    };
    expectPass(ScaffoldPasses::digitizeTimes, cases);
}

TEST(UnitsNormalize, SymbolsAndSmallNumbers) {
    const PassCase cases[] = {
        {"five gigs", "5 GB"},         {"2.5 megabytes", "2.5 MB"},    {"1 gigabyte", "1 GB"},
        {"20 percent", "20%"},         {"30 degrees celsius", "30°C"}, {"Nine degrees Fahrenheit", "9°F"},
        {"five dollars", "5 dollars"}, {"three gb", "3 gb"},           {"three people", "three people"},
    };
    expectPass(ScaffoldPasses::unitsNormalize, cases);
}

TEST(MoneyFormat, DollarsOtherCurrenciesAndSign) {
    const PassCase cases[] = {
        {"5 dollars", "$5"},
        {"1500 bucks", "$1,500"},
        {"1234567 dollars", "$1,234,567"},
        {"2,500.50 dollars", "$2,500.50"},
        {"1,500.5 bucks", "$1,500.5"},
        {"300 euros", "300 euros"},
        {"2500 Euros", "2,500 Euros"},
        {"1000000 yen", "1,000,000 yen"},
        {"$1,234", "$1,234"},
        {"$12345.67", "$12,345.67"},
        {"$12345", "$12,345"},
        {"v1.500 dollars", "v1.500 dollars"}, // no start inside a longer number
    };
    expectPass(ScaffoldPasses::moneyFormat, cases);
}
