#include "quorvel/engine/NumwordsML.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::NumwordsML::digitizeNumbers;

namespace {
struct Case {
    const char* lang;
    const char* in;
    const char* out;
};

const Case kCases[] = {
    {"de", "zwei Komma fünf Prozent", "2,5 %"},
    {"sv", "klockan tre och tjugo", "kl. 03:20"},
    {"fr", "le vingt et un juin", "le 21 juin"},
    {"fr", "deux mille vingt-quatre", "2024"},
    {"es", "tres mil", "3.000"},
    {"sv", "Vi ses den tredje Maj klockan fem med tjugo kronor", "Vi ses den 3 maj klockan 5 med 20 kr"},
    {"de", "am dritten märz um halb acht", "am 3. März um 07:30 Uhr"},
    {"de", "Im Jahr 2023 50 Euro", "Im Jahr 2023 50 €"},
    {"de", "Bitte per Email", "Bitte per Email"},
    {"es", "Mayor cinco dólares el primero de Mayo", "Mayor $5 el 1 de mayo"},
    {"pt", "às três e meia paguei dez reais", "às 3:30 paguei R$10"},
    {"sv", "tjugofem kronor och tjugotvå kronor", "25 kr och 22 kr"},
    {"sv", "klockan två och tjugo", "kl. 02:20"},
    {"sv", "klockan halv åtta på måndag den tjugoåttonde", "kl. 07:30 på måndag den 28"},
    {"fr", "cinquante pour cent", "50 %"},
    {"fr", "à dix-sept heures trente pour quatre-vingts euros", "à 17h30 pour 80 €"},
    {"fr", "le quatre-vingt-dix-neuf", "le 99"},
    {"sv", "", ""},
    {"sv", "två tusen", "2000"},
    {"sv", "tjugotvå äpplen", "22 äpplen"},
    {"es", "veintitrés de marzo a las tres y media", "23 de marzo a las 3:30"},
    {"es", "dieciséis por ciento", "16 %"},
    {"de", "fünfzig Leute um zwölf Uhr", "50 Leute um 12 Uhr"},
    {"fr", "à trois heures et quart le treize février", "à 3h15 le 13 février"},
    {"pt", "três reais às duas horas", "R$3 às 2 horas"},
    {"sv", "tjugo tre tjugo tre", "23 23"},
    {"sv", "tre tjugo tre", "3 23"},
    {"es", "treinta y cinco sesenta y dos", "35 62"},
    {"fr", "vingt-deux trente-trois", "22 33"},
    {"sv", "tjugo tre tjugo tre kronor", "23 23 kr"}, // the money word goes with the last number
    {"es", "veinte treinta por ciento", "20 30 %"},
    {"pt", "vinte trinta reais", "20 R$30"},
    {"es", "dos mil millones", "2.000.000.000"},
    {"de", "zwei Komma fünf Millionen Euro", "2,5 Millionen €"},
    {"de", "zwei Komma fünfzig Prozent", "zwei Komma fünfzig Prozent"},
    {"fr", "vingt-neuf millions huit cent vingt-six mille soixante et onze", "29 826 071"},
};
} // namespace

TEST(NumwordsML, DigitizeNumbersTable) {
    for (const auto& c : kCases)
        EXPECT_EQ(digitizeNumbers(c.in, c.lang), c.out) << c.lang << ": " << c.in;
}

// Text typed or transcribed in decomposed form ("a" + combining ring for "å") reads as its composed
// form: the same numbers, and the words around them composed.
TEST(NumwordsML, DecomposedTextReadsAsComposed) {
    using namespace quorvel;
    for (const auto& c : kCases) {
        const std::string decomposed = test::s(uni::decompose(test::u(c.in)));
        EXPECT_EQ(digitizeNumbers(decomposed, c.lang), c.out) << c.lang << ": " << c.in;
    }
}

TEST(NumwordsML, OtherLanguagesAndBadInputComeBackUnchanged) {
    const char* english = "twenty three apples at three thirty on the first of May for five dollars";
    for (const char* lang : {"en", "EN", "en-US", "SV", "", "xx"})
        EXPECT_EQ(digitizeNumbers(english, lang), english);
}

// Bytes that are not UTF-8 become U+FFFD, as in every other operation, and the rest is read as usual.
TEST(NumwordsML, IllFormedBytesAreReplacedAndTheRestRead) {
    const Case cases[] = {
        {"sv", "tjugo tre \xff kronor", "23 \ufffd kronor"},
        {"sv", "\xc3 tjugo kronor", "\ufffd 20 kr"},
        {"de", "f\xc3 zwanzig Euro", "f\ufffd 20 €"},
        {"es", "veinte \xed\xa0\x80 euros", "20 \ufffd\ufffd\ufffd euros"}, // a surrogate's three bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(digitizeNumbers(c.in, c.lang), c.out) << c.lang << ": " << c.in;
}

// Twelve scale words in a row overflow 64 bits: the text stays exactly as written.
TEST(NumwordsML, TwelveHundraStayAsWritten) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += i ? " hundra" : "hundra";
    EXPECT_EQ(digitizeNumbers(text, "sv"), text);
    EXPECT_EQ(digitizeNumbers(text + " kronor", "sv"), text + " kronor");
}

// Repeated ambiguous fused words used to make the patterns try every split (seconds at 18 repeats).
TEST(NumwordsML, RepeatedFusedWordsAreHandled) {
    std::string sextio, spaced;
    for (int i = 0; i < 24; ++i)
        sextio += "sextio", spaced += "sextio ";
    EXPECT_EQ(digitizeNumbers("klockan " + sextio + " och", "sv"), "klockan " + sextio + " och");
    std::string chain = "à ";
    for (int i = 0; i < 24; ++i)
        chain += i ? "-dix-sept" : "dix-sept";
    chain += "x heures";
    EXPECT_EQ(digitizeNumbers(chain, "fr"), chain);
    // No run of them composes (60 after 60): each is a number of its own, the last one a percentage.
    std::string sixties;
    for (int i = 0; i < 24; ++i)
        sixties += "60 ";
    EXPECT_EQ(digitizeNumbers(spaced + "procent", "sv"), sixties.substr(0, sixties.size() - 1) + " %");
}
