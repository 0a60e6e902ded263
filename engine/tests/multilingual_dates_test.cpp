#include "LangCases.h"
#include "MultilingualPasses.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::numwords;
using quorvel::test::expectTable;
using quorvel::test::s;
using quorvel::test::u;

TEST(MultilingualDates, Table) {
    expectTable(
        {
            {"en", "den tredje maj", "den tredje maj"},
            {"sv", "den tredje maj", "den 3 maj"},
            {"sv", "tredje maj", "3 maj"},
            {"sv", "Den tjugoförsta December", "Den 21 December"},
            {"sv", "fredag den tredje", "fredag den 3"},
            {"sv", "fredagen tredje", "fredagen 3"},
            {"sv", "fredag den tredje maj", "fredag den 3 maj"},
            {"sv", "trettioandra maj", "trettioandra maj"},
            {"sv", "måndag den åttonde", "måndag den 8"},
            {"de", "am dritten März", "am 3. März"},
            {"de", "den einunddreißigsten Dezember", "den 31. Dezember"},
            {"de", "am ersten mai", "am 1. mai"},
            {"de", "am zweiunddreißigsten März", "am zweiunddreißigsten März"},
            {"de", "am Ende Mai", "am Ende Mai"},
            {"de", "am letzten Mai", "am letzten Mai"},
            {"de", "Montag den dritten", "Montag den 3."},
            {"de", "am Montag den dritten", "am Montag den 3."},
            {"de", "Montag, den dritten", "Montag, den dritten"},
            {"es", "el primero de mayo", "el 1 de mayo"},
            {"es", "el primero de la lista", "el primero de la lista"},
            {"es", "día veinticinco de diciembre", "día 25 de diciembre"},
            {"es", "dia veinticinco de diciembre", "dia 25 de diciembre"},
            {"es", "el treinta y uno de diciembre", "el 31 de diciembre"},
            {"es", "el treinta y dos de diciembre", "el treinta y dos de diciembre"},
            {"es", "el cero de mayo", "el cero de mayo"},
            {"es", "el dos de setiembre", "el 2 de setiembre"},
            {"fr", "le premier mai", "le 1er mai"},
            {"fr", "du premier janvier", "du 1er janvier"},
            {"fr", "le premier ministre", "le premier ministre"},
            {"fr", "le vingt et un juin", "le 21 juin"},
            {"fr", "le quatorze juillet", "le 14 juillet"},
            {"fr", "le trois août", "le 3 août"},
            {"fr", "le 14 juillet", "le 14 juillet"},
            {"pt", "o primeiro de janeiro", "o 1 de janeiro"},
            {"pt", "dia vinte e cinco de dezembro", "dia 25 de dezembro"},
            {"pt", "dia três de março", "dia 3 de março"},
        },
        applyDates);
}

TEST(MultilingualDates, GermanOrdinals) {
    const std::pair<const char*, int64_t> cases[] = {
        {"einundzwanzigsten", 21},
        {"zweiundzwanzigste", 22},
        {"einunddreißigsten", 31},
        {"Dritten", 3},
        {"siebenten", 7},
        {"hundertste", 0},
        {"zweiunddreißigsten", 0},
        {"Ende", 0},
        {"letzten", 0},
        {"te", 0},
    };
    for (const auto& [word, day] : cases)
        EXPECT_EQ(deOrdinalValue(u(word)).value_or(0), day) << word;
}

TEST(MultilingualDates, Alternations) {
    EXPECT_EQ(s(monthAlt(u("en"))), "");
    EXPECT_EQ(s(weekdayAlt(u("fr"))), "");
    const auto marz = rx::Regex::compile(u("^(?:" + s(monthAlt(u("de"))) + ")$"), 1);
    ASSERT_TRUE(marz);
    for (const char* m : {"März", "märz", "Marz"})
        EXPECT_TRUE(marz->matchesWhole(u(m))) << m;
    // Longest first, so an unanchored search takes the whole "torsdagen", not "torsdag".
    const auto weekday = rx::Regex::compile(u("\\b(?:" + s(weekdayAlt(u("sv"))) + ")"), 1);
    ASSERT_TRUE(weekday);
    const auto m = weekday->firstMatch(u("på Torsdagen"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->whole().length(), 9);
}
