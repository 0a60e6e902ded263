#include "LangCases.h"
#include "MultilingualPasses.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::numwords;
using quorvel::test::expectTable;
using quorvel::test::s;
using quorvel::test::u;

TEST(ReplaceMatches, KeepsAbsentGroupsApartAndSeesTheOriginalText) {
    std::vector<std::string> seen;
    const auto out = replaceMatches(u("ab b AB"), u("(?<x>a)?(?<y>b)"), [&](const MatchView& v) {
        seen.push_back(v.group(u"x") ? s(*v.group(u"x")) : "<absent>");
        return UnicodeString(u"[") + v.whole() + u"]";
    });
    EXPECT_EQ(s(out), "[ab] [b] [AB]"); // case-insensitive always
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "<absent>", "A"}));
    EXPECT_EQ(s(replaceMatches(u("a(b"), u("("), [](const MatchView&) { return UnicodeString(u"x"); })),
              "a(b");
}

TEST(ReplaceMatches, MatchInsideACharacterIsKept) {
    // "e" followed by a combining acute is one character: a match of the bare "e" cannot be cut out.
    const auto out =
        replaceMatches(u("cafe\u0301 e"), u("e"), [](const MatchView&) { return UnicodeString(u"X"); });
    EXPECT_EQ(s(out), "cafe\u0301 X");
}

TEST(MultilingualClock, Table) {
    expectTable(
        {
            {"en", "klockan tre och tjugo", "klockan tre och tjugo"},
            {"SV", "klockan tre och tjugo", "klockan tre och tjugo"},
            {"sv", "inget här", "inget här"},
            {"sv", "klockan tre och tjugo", "kl. 03:20"},
            {"sv", "klockan tjugotre och fyrtiofem", "kl. 23:45"},
            {"sv", "klockan tjugo tre och fem", "kl. 23:05"},
            {"sv", "tre och tjugo", "tre och tjugo"},
            {"sv", "Klockan fem", "klockan 5"},
            {"sv", "klockan tjugofem", "klockan tjugofem"},
            {"sv", "klockan tre och sextio", "klockan tre och sextio"},
            {"sv", "halv tre", "kl. 02:30"},
            {"sv", "klockan halv tre", "kl. 02:30"},
            {"sv", "halv ett", "kl. 00:30"},
            {"sv", "halv tjugofyra", "halv tjugofyra"},
            {"de", "um drei Uhr zwanzig", "um 03:20 Uhr"},
            {"de", "um drei uhr zwanzig", "um 03:20 Uhr"},
            {"de", "um fünfundzwanzig Uhr siebzig", "um 25:70 Uhr"},
            {"de", "Um halb acht", "Um 07:30 Uhr"},
            {"de", "halb acht", "07:30 Uhr"},
            {"de", "innerhalb drei Tagen", "innerhalb drei Tagen"},
            {"de", "deshalb acht Leute", "deshalb acht Leute"},
            {"de", "Deshalb um halb acht", "Deshalb um 07:30 Uhr"},
            {"de", "um acht Uhr", "um 8 Uhr"},
            {"de", "um fünfundzwanzig Uhr", "um fünfundzwanzig Uhr"},
            {"de", "um drei", "um drei"},
            {"es", "a las tres y media", "a las 3:30"},
            {"es", "a la una y cuarto", "a la 1:15"},
            {"es", "a las diez y veinte", "a las 10:20"},
            {"es", "a las diez veinte", "a las 10:20"},
            {"es", "a las diez y setenta", "a las diez y setenta"},
            {"es", "a las tres de la tarde", "a las 3 de la tarde"},
            {"es", "a las tres.", "a las 3."},
            {"es", "a las tres", "a las 3"},
            {"es", "a las tres cosas", "a las tres cosas"},
            {"es", "a las veinticinco.", "a las veinticinco."},
            {"es", "a las veinticinco y media", "a las 25:30"},
            {"fr", "à trois heures et demie", "à 3h30"},
            {"fr", "à trois heures et quart", "à 3h15"},
            {"fr", "à trois heures vingt", "à 3h20"},
            {"fr", "à trois heures", "à 3h"},
            {"fr", "a trois heures", "a 3h"},
            {"fr", "à une heure et demie", "à 1h30"},
            {"fr", "à vingt et une heures trente", "à 21h30"},
            {"pt", "às três e meia", "às 3:30"},
            {"pt", "às três e vinte", "às 3:20"},
            {"pt", "às três da tarde", "às 3 da tarde"},
            {"pt", "as três horas", "as 3 horas"},
            {"pt", "às vinte e duas e trinta", "às 20:32"},
            {"sv", "klockan fem och klockan tjugofem och klockan sex",
             "klockan 5 och klockan tjugofem och klockan 6"},
        },
        applyClock);
}

// A fused word of many ambiguous parts before a failing match used to make the engine try every
// split; now it is refused at once and the text comes back as it was.
TEST(MultilingualClock, LongFusedWordsBeforeAFailingMatchStayAsWritten) {
    std::string word;
    for (int i = 0; i < 24; ++i)
        word += "sextio";
    const std::string text = "klockan " + word + " och";
    EXPECT_EQ(s(applyClock(u(text), u("sv"))), text);
    std::string german = "um ";
    for (int i = 0; i < 24; ++i)
        german += "achtzehn";
    german += " Uhrx";
    EXPECT_EQ(s(applyClock(u(german), u("de"))), german);
}
