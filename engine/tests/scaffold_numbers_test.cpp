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
        // "four hundred" is one run with the digits before it: the run is taken whole or not at all
        {"one two three four hundred", "one two three four hundred"},
        {"nine oh five pm", "nine oh five pm"}, // a clock time, the clock pass's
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
        {"nineteen eighty four", "nineteen eighty four"}, // no pass writes years: left whole
        {"nineteen hundred and ninety nine", "1999"},
        {"two hundred fifty five thousand", "255000"},
        {"one hundred twenty 5", "125"},
        // side by side, two numbers of one rank are a range or a digit string, not a sum
        {"3-5 thousand", "3-5 thousand"},
        {"two three hundred", "two three hundred"},
        {"one two three hundred", "one two three hundred"},
        {"twelve 5 hundred", "twelve 5 hundred"},
        {"two hundred 12 5", "two hundred 12 5"},
        {"three hundred five hundred people", "three hundred five hundred people"},
        {"one hundred two hundred", "one hundred two hundred"},
    };
    expectPass(ScaffoldPasses::joinCompoundNumbers, cases);
}

// "million", "billion" and "trillion" compose like "thousand". A number that ends on its only large
// scale word keeps the word, as amounts are written; any other is grouped as amounts are.
TEST(JoinCompoundNumbers, LargeScales) {
    const PassCase cases[] = {
        {"one million one hundred fifty six thousand one hundred seventy three", "1,156,173"},
        {"eighteen million nine hundred twenty five thousand dollars", "18,925,000 dollars"},
        {"two trillion three hundred billion", "2,300,000,000,000"},
        {"twelve hundred million", "1,200,000,000"},
        {"fifty million users", "50 million users"},
        {"Fifty Million", "50 Million"},
        {"three trillion", "3 trillion"},
        {"nine hundred ninety nine billion", "999 billion"},
        {"one million", "1 million"},
        {"50 million", "50 million"},   // written already
        {"2.5 million", "2.5 million"}, // the "5" of a decimal is no number of its own
        {"a million", "a million"},
        {"hundred million", "hundred million"},
        {"one million million", "one million million"}, // a second scale as large: no number
        {"one thousand million", "one thousand million"},
        {"ninety nine hundred hundred hundred hundred hundred hundred trillion",
         "ninety nine hundred hundred hundred hundred hundred hundred trillion"}, // beyond 64 bits
    };
    expectPass(ScaffoldPasses::joinCompoundNumbers, cases);
}

// "X point Y" with Y digit words is written where a unit, a currency, a percent or a large scale
// word makes it a number; elsewhere, and in any other shape, it stays as spoken.
TEST(JoinCompoundNumbers, Decimals) {
    const PassCase cases[] = {
        {"the rate is two point five percent", "the rate is 2.5 percent"},
        {"twenty point five kilometers", "20.5 kilometers"},
        {"zero point five per cent", "0.5 per cent"},
        {"two point oh five %", "2.05 %"},
        {"two point five billion dollars", "2.5 billion dollars"},
        {"one point five million users", "1.5 million users"},
        {"one hundred point two five gb", "100.25 gb"},
        {"3 point 5 stars", "3.5 stars"},
        {"at one point two of them left", "at one point two of them left"},
        {"one point five", "one point five"},
        {"two point twenty five percent", "two point twenty five percent"},
        {"two point five thousand", "two point five thousand"},
        {"point five percent", "point five percent"},
        {"at one point I left", "at one point I left"},
    };
    expectPass(ScaffoldPasses::joinCompoundNumbers, cases);
}

// A compound ordinal is written whole ("21st"), never "20 first".
TEST(JoinCompoundNumbers, CompoundOrdinals) {
    const PassCase cases[] = {
        {"the twenty first of may", "the 21st of may"},
        {"Twenty-Third", "23rd"},
        {"ninety ninth", "99th"},
        {"one hundred and first", "101st"},
        {"one hundred eleventh", "111th"},
        {"the two hundred fiftieth anniversary", "the 250th anniversary"},
        {"the thirty second floor", "the 32nd floor"},
        {"thirty second of march", "32nd of march"},
        // a duration, not the 32nd: as spoken
        {"a thirty second video", "a thirty second video"},
        {"a twenty one second delay", "a 21 second delay"},
        {"eighteen eighteenth", "eighteen eighteenth"},             // two numbers, each for its own pass
        {"one hundredth of a second", "one hundredth of a second"}, // fractions stay spoken
        {"the nineteen eighties", "the nineteen eighties"},
    };
    expectPass(ScaffoldPasses::joinCompoundNumbers, cases);
}

// Words that name no one number ("seven forty five", a list, a year) stay as spoken, all of them.
TEST(JoinCompoundNumbers, RunsOfSeveralNumbersStayWhole) {
    const PassCase cases[] = {
        {"it is seven forty five", "it is seven forty five"},
        {"ten twenty thirty", "ten twenty thirty"},
        {"in twenty twenty four", "in twenty twenty four"},
        {"nineteen oh five", "nineteen oh five"},
        {"twenty and five", "twenty and five"}, // "and" joins only after a scale word
        {"twenty one, twenty two", "21, 22"},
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
    EXPECT_EQ(composeNumberRun(tokens({"one", "hundred", "two", "hundred"})), std::nullopt);
    EXPECT_EQ(composeNumberRun(tokens({"nine", "hundred", "hundred"})), 90000);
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

// A word that is part of a longer run is left to the pass that takes the run.
TEST(NumeralsConservative, OnlyWordsThatStandAlone) {
    const PassCase cases[] = {
        {"twenty first", "twenty first"},
        {"it is seven forty five", "it is seven forty five"},
        {"two point twenty percent", "two point twenty percent"},
        {"ten and twenty", "10 and 20"},
        {"2 twenty dollar bills", "2 20 dollar bills"},
        {"first twenty people", "first 20 people"},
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
        {"twenty three thirty pm", "twenty three thirty pm"}, // "three thirty" is part of a longer run
    };
    expectPass(ScaffoldPasses::digitizeTimes, cases);
}

// "a m" and "p m" are how a recogniser often writes them; after a time they become "am" and "pm".
TEST(DigitizeTimes, SpacedAmAndPm) {
    const PassCase cases[] = {
        {"eleven fifty five p m", "11:55 pm"},
        {"seven thirty a m tomorrow", "7:30 am tomorrow"},
        {"nine oh five a m", "9:05 am"},
        {"five p m", "5 pm"},
        {"11 55 P M", "11:55 PM"},
        {"one p m", "one pm"},
        {"10 a m.", "10 am."},
        {"seven thirty p.m.", "7:30 p.m."},
        {"five a month", "five a month"},
        {"it is seven forty five", "it is seven forty five"},
    };
    expectPass(ScaffoldPasses::digitizeTimes, cases);
}

TEST(UnitsNormalize, SymbolsAndSmallNumbers) {
    const PassCase cases[] = {
        {"five gigs", "5 GB"},
        {"2.5 megabytes", "2.5 MB"},
        {"1 gigabyte", "1 GB"},
        {"20 percent", "20%"},
        {"30 degrees celsius", "30°C"},
        {"Nine degrees Fahrenheit", "9°F"},
        {"five dollars", "5 dollars"},
        {"three gb", "3 gb"},
        {"three people", "three people"},
        {"five cents", "5 cents"},
        {"point five percent", "point five percent"},
        {"twenty five percent", "twenty five percent"}, // the compound pass's run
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

// Money takes the whole amount: its scale word and the cents said after it.
TEST(MoneyFormat, ScaleWordsAndCents) {
    const PassCase cases[] = {
        {"50 million dollars", "$50 million"},
        {"2.5 Billion bucks", "$2.5 Billion"},
        {"18,925,000 dollars", "$18,925,000"},
        {"1234 million dollars", "1234 million dollars"},
        {"5 dollars and 25 cents", "$5.25"},
        {"1 dollar 5 cents", "$1.05"},
        {"1,500 dollars and 99 cents", "$1,500.99"},
        {"$5 and 25 cents", "$5.25"},
        {"1 dollar 50", "$1.50"},
        {"it was 1 dollar 50.", "it was $1.50."},
        {"paid 20 dollars 30 days ago", "paid $20 30 days ago"},
        {"5 dollars and 250 cents", "$5 and 250 cents"},
    };
    expectPass(ScaffoldPasses::moneyFormat, cases);
}
