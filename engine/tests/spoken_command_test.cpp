#include "PassTable.h"
#include "quorvel/engine/SpokenCommandPass.h"

#include <gtest/gtest.h>

using quorvel::SpokenCommandPass::apply;
using quorvel::test::expectPass;
using quorvel::test::PassCase;

TEST(SpokenCommandPass, Table) {
    const PassCase cases[] = {
        {"Is it ready. Question mark.", "Is it ready?"},
        {"First point. New paragraph. Second point.", "First point.\n\nSecond point."},
        {"Hello, comma, world", "Hello, world"},
        {"Stop. Period. then go", "Stop. then go"}, // case stays as spoken
        {"Call me, new line", "Call me,"},
        {"I need a new line here", "I need a new line here"},
        {"Hello. New line please.", "Hello. New line please."},
        {"Hello. NEW LINE.", "Hello."},
        {"Yes. Periods.", "Yes. Periods."},
        {"a, period, period", "a."}, // the first replacement brings a mark next to the second phrase
        {"Wow! Exclamation point!", "Wow!"},
        {"List, colon, eggs; semicolon; milk", "List: eggs; milk"},
        {"Done. Period.\tNext", "Done. Next"},
        {"Done. Period.\nNext", "Done. \nNext"}, // a line feed after the trailing mark stays
        {"End.\n\n  full stop", "End."},         // white space before the phrase may span lines
        {"  no commands here  ", "  no commands here  "},
        {"  Hi, comma,  ", "Hi,"},
        {"", ""},
    };
    expectPass(apply, cases);
}

TEST(SpokenCommandPass, SpaceCarryingAMarkIsNotDropped) {
    // "\u0301" after the space makes " \u0301" one character, which is neither a space nor a tab.
    // The first space goes, the second stays with its mark, after the space the replacement adds.
    EXPECT_EQ(apply("One. Period.  \xcc\x81x"), "One.  \xcc\x81x");
}

TEST(SpokenCommandPass, StopsAfterSixtyFourReplacements) {
    std::string input = "Start";
    std::string expected = "Start";
    for (int i = 0; i < 70; ++i) {
        input += ", comma, w" + std::to_string(i);
        expected += i < 64 ? ", w" + std::to_string(i) : ", comma, w" + std::to_string(i);
    }
    EXPECT_EQ(apply(input), expected);
}

TEST(SpokenCommandPass, UnknownSpellingStopsThePass) {
    // Case-insensitive matching takes the long s for "s"; lower-casing keeps it, so the lookup fails
    // and the pass stops with what it has done so far.
    EXPECT_EQ(apply("a, comma, b. \xc5\xbf"
                    "emicolon. c, comma, d"),
              "a, b. \xc5\xbf"
              "emicolon. c, comma, d");
    EXPECT_EQ(apply(" b. \xc5\xbf"
                    "emicolon. "),
              " b. \xc5\xbf"
              "emicolon. ");
}
