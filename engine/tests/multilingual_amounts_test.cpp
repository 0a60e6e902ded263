#include "LangCases.h"
#include "MultilingualPasses.h"
#include "NumberWords.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::numwords;
using quorvel::test::expectTable;

TEST(MultilingualAmounts, Currency) {
    expectTable(
        {
            {"en", "twenty kronor", "twenty kronor"},
            {"sv", "tjugo kronor", "20 kr"},
            {"sv", "1500 kronor", "1 500 kr"},
            {"sv", "5 kr", "5 kr"},
            {"sv", "tre kr", "3 kr"},
            {"sv", "Tjugo Kronor", "20 kr"},
            {"sv", "en krona", "en krona"},
            {"sv", "1 000 000 kronor", "1 000 000 kr"},
            {"sv", "tjugo\nkronor", "20 kr"},
            {"sv", "tjugofem kronor", "25 kr"},
            {"sv", "tjugotvå kronor", "22 kr"},
            {"de", "3,50 Euro", "3,50 €"},
            {"de", "1 000 000 Euro", "1.000.000 €"},
            {"de", "12345 Euro", "12.345 €"},
            {"es", "1.234,5 euros", "1.234,5 €"},
            {"es", "cinco dólares", "$5"},
            {"es", "veinte dólares y cinco euros", "$20 y 5 €"},
            {"pt", "dez reais", "R$10"},
            {"pt", "vinte euros", "20 €"},
            {"fr", "trois mille euros", "3 000 €"},
            // A decimal takes its money word whole, or stays as spoken when it cannot be written.
            {"de", "zwei Komma fünf Euro", "2,5 €"},
            {"de", "zwei Komma fünf Millionen Euro", "2,5 Millionen €"},
            {"pt", "dois vírgula cinco reais", "R$2,5"},
            {"sv", "2 komma fem kronor", "2,5 kr"},
            {"de", "zwei Komma fünfzig Euro", "zwei Komma fünfzig Euro"},
            // Digits too large for 64 bits are left as written.
            {"de", "99999999999999999999 Euro", "99999999999999999999 Euro"},
        },
        applyCurrentcy);
}

// Digits are joined only across thousands groups: joining anything else multiplies the sum.
TEST(MultilingualAmounts, CurrencyJoinsOnlyThousandsGroups) {
    expectTable(
        {
            {"de", "Im Jahr 2023 50 Euro", "Im Jahr 2023 50 €"},
            {"de", "1.5 Euro", "1.5 Euro"},
            {"de", "1.50 Euro", "1.50 Euro"},
            {"de", "1.0000 Euro", "1.0000 Euro"},
            {"de", "1.000 Euro", "1.000 €"},
            {"de", "250 000 Euro", "250.000 €"},
            {"sv", "2023 500 kronor", "2023 500 kr"},
            {"sv", "12.345.678 kronor", "12 345 678 kr"},
        },
        applyCurrentcy);
}

TEST(MultilingualAmounts, Decimals) {
    expectTable(
        {
            {"en", "three point five", "three point five"},
            {"sv", "tre komma fem", "3,5"},
            {"sv", "tjugo komma noll fem", "20,05"},
            {"sv", "tusen komma fem", "1000,5"},
            {"sv", "tre komma tjugo", "tre komma tjugo"},
            {"es", "dos coma cinco", "2,5"},
            {"fr", "trois virgule quatorze", "trois virgule quatorze"},
            {"pt", "dois vírgula cinco", "2,5"},
            {"de", "zwei Komma fünf Millionen", "2,5 Millionen"},
            {"de", "2 Komma fünf", "2,5"},
            {"sv", "tre komma fem tusen", "tre komma fem tusen"},
        },
        applyDecimals);
}

TEST(MultilingualAmounts, Percent) {
    expectTable(
        {
            {"sv", "tjugo procent", "20 %"},
            {"es", "cinco por ciento", "5 %"},
            {"fr", "cinquante pourcent", "50 %"},
            {"fr", "cinquante pour cent", "50 %"},
            {"de", "3,5 Prozent", "3,5 %"},
            {"sv", "tusen procent", "1000 %"},
            {"fr", "12.5 pour cent", "12.5 %"},
            {"en", "20 percent", "20 percent"},
            {"de", "zwei Komma fünfzig Prozent", "zwei Komma fünfzig Prozent"},
        },
        applyPercent);
}

TEST(MultilingualAmounts, MonthCaseWholeWordsOnly) {
    expectTable(
        {
            {"de", "mai", "Mai"},
            {"de", "MAI", "Mai"},
            {"de", "märz", "März"},
            {"fr", "Janvier", "janvier"},
            {"es", "Enero", "enero"},
            {"sv", "Augusti", "augusti"},
            {"de", "Bitte per Email schicken", "Bitte per Email schicken"},
            {"fr", "Mais Maintenant", "Mais Maintenant"},
            {"es", "Mayor", "Mayor"},
            {"en", "May", "May"},
        },
        normalizeMonthCase);
}

// Searching only near the money, percent or decimal words finds exactly what a scan of the whole text
// finds, however far the keywords are from each other and from the ends of the text.
TEST(MultilingualAmounts, SearchNearKeywordsFindsWhatAWholeScanFinds) {
    const auto echo = [](const MatchView& v) { return u"<" + v.whole() + u">"; };
    const auto words = [](const char* word, size_t count) {
        UnicodeString out;
        for (size_t i = 0; i < count; ++i)
            out.append(UnicodeString::fromUTF8(word)).append(u' ');
        return out;
    };
    const UnicodeString run = runAlt(u"sv", false);
    const UnicodeString money = u"\\b(?<n>" + run + u")\\s+kronor\\b";
    const UnicodeString decimal = u"\\b(?<a>" + run + u")\\s+komma\\s+(?<b>" + run + u")\\b";
    for (size_t before :
         {size_t{0}, size_t{1}, kMaxRunWords - 1, kMaxRunWords, kMaxRunWords + 1, 3 * kMaxRunWords}) {
        for (size_t between : {size_t{0}, size_t{2}, kMaxRunWords, 2 * kMaxRunWords + 4, 5 * kMaxRunWords}) {
            const UnicodeString text = u"hej " + words("tjugo", before) + u"kronor " +
                                       words("och tre", between) + u"komma fem " + words("och sju", between) +
                                       u"kronor. Sen tjugo kronor";
            EXPECT_EQ(replaceMatchesNear(text, u"\\bkronor\\b", money, echo),
                      replaceMatches(text, money, echo))
                << before << " " << between;
            EXPECT_EQ(replaceMatchesNear(text, u"\\bkomma\\b", decimal, echo),
                      replaceMatches(text, decimal, echo))
                << before << " " << between;
        }
    }
}
