#include "LangCases.h"
#include "MultilingualPasses.h"
#include "NumberWords.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::numwords;
using quorvel::test::expectTable;
using quorvel::test::s;
using quorvel::test::u;

namespace {
UnicodeString runs(const UnicodeString& text, const UnicodeString& lang) {
    return digitizeCardinalRuns(text, lang, sep(lang).value_or(UnicodeString(u" ")));
}
} // namespace

TEST(MultilingualCardinals, Table) {
    expectTable(
        {
            {"sv", "tre äpplen", "tre äpplen"},
            {"sv", "sexton äpplen", "16 äpplen"},
            {"sv", "hundra", "100"},
            {"sv", "tjugo tre", "23"},
            {"sv", "tjugo, tre", "20, tre"},
            {"sv", "tjugo\ntre", "20\ntre"},
            {"sv", "tjugo\u00a0tre", "20\u00a0tre"},
            {"fr", "vingt et un", "21"},
            {"fr", "quatre-vingt-dix-neuf", "99"},
            {"fr", "deux mille vingt-quatre", "2024"},
            {"fr", "un chat et une souris", "un chat et une souris"},
            {"de", "einundzwanzig", "21"},
            {"de", "ein Hund", "ein Hund"},
            {"de", "eins", "eins"},
            {"de", "einhundert", "100"},
            {"de", "zweitausendvierundzwanzig", "2024"},
            {"de", "fünfzig Leute", "50 Leute"},
            {"sv", "tvåtusenfemhundra", "2 500"},
            {"sv", "en miljon", "1 000 000"},
            {"sv", "ett tusen", "1 000"},
            {"sv", "tre tusen", "3 000"},
            {"sv", "två tusen", "2000"},
            {"es", "tres mil", "3.000"},
            {"es", "dos mil", "2000"},
            {"es", "un millón", "1.000.000"},
            {"es", "veinte treinta", "20 30"},
            {"es", "veinte treinta cuarenta y dos, tres mil", "20 30 42, 3.000"},
            {"sv", "tjugo tjugo tjugo tre", "20 20 23"},
            {"sv", "tjugo tre tjugo fyra", "23 24"},
            {"fr", "vingt-deux trente", "22 30"},
            {"sv", "tretton tre", "tretton tre"},
            {"de", "drei zwanzig", "23"},
            {"es", "quince", "quince"},
            {"es", "veinte", "20"},
            {"sv", "tre fem", "tre fem"},
            {"sv", "tre fyra gånger", "tre fyra gånger"},
            {"de", "mit einer drei Meter langen Leiter", "mit einer drei Meter langen Leiter"},
            {"es", "uno dos tres", "uno dos tres"},
            {"pt", "dois e três", "dois e três"},
            {"sv", "tre hundra fem", "305"},
            {"pt", "mil e quinhentos", "1500"},
            {"pt", "vinte e", "20 e"},
            {"es", "dos-tres", "dos-tres"},
            {"sv", "entré", "entré"}, // "en" + "tre" would be two digits side by side
            {"sv", "123 !?", "123 !?"},
            {"en", "twenty three", "twenty three"},
            {"sv", "", ""},
        },
        runs);
}

// A run too large for 64-bit arithmetic is no number, and none of its words is rewritten.
// Numbers said one after another are each written, not the last alone: a run that does not compose
// is split into the fewest well-formed numbers.
TEST(MultilingualCardinals, NumbersSaidOneAfterAnother) {
    expectTable(
        {
            {"sv", "tjugo tre tjugo tre", "23 23"},
            {"sv", "tre tjugo tre", "3 23"}, // not "23 3": a tens after its digit is the rarer reading
            {"sv", "tusen tjugo tre tjugo", "1 023 20"}, // the fewest numbers, then the usual reading
            {"sv", "nittio nittio", "90 90"},
            {"es", "treinta y cinco sesenta y dos", "35 62"},
            {"es", "veinte y treinta", "20 y 30"}, // a connector between two numbers stays
            {"es", "veintitrés veintitrés", "23 23"},
            {"de", "zwanzig dreißig", "20 30"},
            {"de", "dreiundzwanzig dreiundzwanzig", "23 23"},
            {"de", "drei zwanzig drei zwanzig", "23 23"},
            {"fr", "vingt et un trente-deux", "21 32"},
            {"fr", "quatre-vingt-dix quatre-vingt-dix", "90 90"},
            {"pt", "vinte e três vinte e três", "23 23"},
            {"pt", "trinta quarenta", "30 40"},
            // Lone small numbers and articles stay words when nothing else in the run is written.
            {"sv", "tre fem", "tre fem"},
            {"sv", "en tjugo tre", "en 23"},
            {"de", "einer drei zwanzig", "einer 23"},
            {"es", "uno dos tres", "uno dos tres"},
        },
        runs);
}

// Numbers that belong to a phrase this pass does not write stay words, so that the phrase is not
// half written: a decimal the decimal pass left as spoken, a scale word after digits, the cardinals of
// a French ordinal.
TEST(MultilingualCardinals, PhrasesOfOtherPassesStayWhole) {
    expectTable(
        {
            {"de", "zwei Komma fünfzig", "zwei Komma fünfzig"},
            {"sv", "tre komma tjugo", "tre komma tjugo"},
            {"es", "2 coma veinte", "2 coma veinte"},
            {"de", "2,5 Millionen", "2,5 Millionen"},
            {"sv", "3 miljoner", "3 miljoner"},
            {"sv", "3 tusen", "3 tusen"},
            {"fr", "le vingt et unième siècle", "le vingt et unième siècle"},
            {"fr", "la cent unième fois", "la cent unième fois"},
            {"fr", "soixante et onze", "71"},
            {"de", "zwanzig Leute, Komma", "20 Leute, Komma"},
        },
        runs);
}

TEST(MultilingualCardinals, OverflowingRunStaysWhole) {
    std::string hundra;
    for (int i = 0; i < 12; ++i)
        hundra += i ? " hundra" : "hundra";
    EXPECT_EQ(s(runs(u(hundra), u("sv"))), hundra);
    EXPECT_EQ(s(runs(u(hundra + ", tjugo tre"), u("sv"))), hundra + ", 23");
    std::string fused;
    for (int i = 0; i < 12; ++i)
        fused += "hundra";
    EXPECT_EQ(s(runs(u(fused), u("sv"))), fused);
}

TEST(MultilingualCardinals, TokSplitAlternatesGapsAndWords) {
    const auto parts = tokSplit(u("  vingt-deux, l'un’s 3"));
    std::string dump;
    for (const auto& p : parts)
        dump += "[" + s(p) + "]";
    EXPECT_EQ(dump, "[  ][vingt-deux][, ][l'un][’][s][ 3]");
    EXPECT_EQ(tokSplit(u("123")).size(), 1u);
}
