#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::s;
using quorvel::test::u;

TEST(Unicode, StrictDecodingRejectsEveryIllFormedSequence) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"caf\xc3\xa9", true},      // é
        {"\xf0\x9f\x98\x80", true}, // 😀
        {"", true},
        {"\xc3", false},             // truncated
        {"\xc0\xaf", false},         // overlong "/"
        {"\xed\xa0\x80", false},     // surrogate D800
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"ok\xff", false},           // stray byte
        {"\x80start", false},        // lone continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uni::fromUtf8Strict(c.bytes).has_value(), c.valid) << c.bytes;
    }
    // The lenient form never fails: it substitutes.
    EXPECT_EQ(s(uni::fromUtf8("ok\xff")), "ok\xef\xbf\xbd");
}

TEST(Unicode, GraphemesKeepClustersWhole) {
    // CR LF is one character; so are an emoji with a modifier and a letter with a combining mark.
    EXPECT_EQ(uni::graphemeCount(u("a\r\nb")), 3);
    EXPECT_EQ(uni::graphemeCount(u("e\xcc\x81")), 1);                        // e + U+0301
    EXPECT_EQ(uni::graphemeCount(u("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd")), 1); // 👍🏽
    EXPECT_EQ(uni::graphemeCount(u("")), 0);
    EXPECT_EQ(uni::graphemeCount(u("abc")), 3);
    EXPECT_EQ(s(uni::lastGrapheme(u("ok\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"))),
              "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
    const auto parts = uni::graphemes(u(" \xcc\x81x")); // space + combining acute is one character
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(s(parts[1]), "x");
}

TEST(Unicode, CaseMappingIsPerCodePointWithoutLocale) {
    // Whole-string ICU lowering would turn the final sigma into "ς"; per code point it stays "σ".
    EXPECT_EQ(s(uni::lower(u("ΟΔΟΣ"))), "οδοσ");
    EXPECT_EQ(s(uni::upper(u("straße"))), "STRASSE");
    EXPECT_EQ(s(uni::lower(u("İ"))), "i\xcc\x87"); // full mapping, not Turkish
    EXPECT_EQ(s(uni::lower(u("ÅÄÖ ABC"))), "åäö abc");
    EXPECT_EQ(s(uni::foldCase(u("Straße"))), "strasse");
    EXPECT_EQ(s(uni::capitalizeFirst(u("élan vital"))), "Élan vital");
}

TEST(Unicode, CanonicalEquivalence) {
    const auto composed = u("caf\xc3\xa9");    // é precomposed
    const auto decomposed = u("cafe\xcc\x81"); // e + combining acute
    EXPECT_NE(composed, decomposed);
    EXPECT_TRUE(uni::canonicallyEqual(composed, decomposed));
    EXPECT_EQ(uni::canonicalKey(decomposed), composed);
    EXPECT_EQ(uni::countOccurrences(u(" p\xc3\xa5 pa\xcc\x8a "), u(" p\xc3\xa5 ")), 1); // overlapping space
    EXPECT_EQ(uni::countOccurrences(u(" och och och "), u(" och ")), 2);
    // Only whole characters match: a space carrying a combining mark is not a space, and "ä" is not
    // found inside "ä" + combining acute, which has no precomposed form.
    EXPECT_EQ(uni::countOccurrences(u(" de \xcc\x81x de "), u(" de ")), 1);
    EXPECT_EQ(uni::countOccurrences(u("\xc3\xa4\xcc\x81 a\xcc\x88"), u("\xc3\xa4")), 1);
    EXPECT_TRUE(uni::containsCanonical(u("CAFE\xcc\x81"), u("caf\xc3\xa9"), true));
    EXPECT_EQ(s(uni::stripMarks(u("Crème brûlée"))), "Creme brulee");
}

TEST(Unicode, PropertiesAndTrimming) {
    EXPECT_TRUE(uni::isWhiteSpace(0x00A0));
    EXPECT_TRUE(uni::isWhiteSpace(0x2028));
    EXPECT_FALSE(uni::isWhiteSpace(0x200B)); // zero-width space is not White_Space
    EXPECT_TRUE(uni::isHorizontalWhiteSpace(0x3000));
    EXPECT_FALSE(uni::isHorizontalWhiteSpace(0x0A));
    EXPECT_TRUE(uni::isNumeric(0x00BD));      // ½
    EXPECT_TRUE(uni::isDecimalDigit(0x0663)); // Arabic-Indic three
    EXPECT_TRUE(uni::isCased(u'a'));
    EXPECT_FALSE(uni::isCased(u'1'));
    EXPECT_EQ(s(uni::trimWhiteSpace(u("\xe2\x80\xa8 \xc2\xa0hi there\t\n\xe3\x80\x80"))), "hi there");
    EXPECT_EQ(s(uni::trimWhiteSpace(u(" \t "))), "");
    const auto words = uni::whiteSpaceWords(u("a\r\nb\xc2\xa0"
                                              "c  d"));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(s(words[3]), "d");
}

TEST(Unicode, FormatIntPadsAndHandlesExtremes) {
    EXPECT_EQ(s(uni::formatInt(7, 2)), "07");
    EXPECT_EQ(s(uni::formatInt(7, 3)), "007");
    EXPECT_EQ(s(uni::formatInt(1234, 2)), "1234");
    EXPECT_EQ(s(uni::formatInt(-5)), "-5");
    EXPECT_EQ(s(uni::formatInt(INT64_MIN)), "-9223372036854775808");
}

TEST(Unicode, UpperCaseCharacter) {
    EXPECT_TRUE(uni::isUpperCaseCharacter(u("A")));
    EXPECT_TRUE(uni::isUpperCaseCharacter(u("E\xcc\x81"))); // E + combining acute, one character
    EXPECT_FALSE(uni::isUpperCaseCharacter(u("\xc7\x85"))); // ǅ, titlecase
    EXPECT_FALSE(uni::isUpperCaseCharacter(u("a")));
    EXPECT_FALSE(uni::isUpperCaseCharacter(u("1")));
    EXPECT_FALSE(uni::isUpperCaseCharacter(u("")));
}
