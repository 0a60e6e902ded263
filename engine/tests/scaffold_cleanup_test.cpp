#include "PassTable.h"
#include "ScaffoldPassesPrivate.h"
#include "TestSupport.h"
#include "quorvel/engine/ScaffoldPasses.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::expectPass;
using quorvel::test::PassCase;
using quorvel::test::s;
using quorvel::test::u;

TEST(Denoise, FillersRepeatsAndSpacing) {
    const PassCase cases[] = {
        {"Um, I think, uh, we should go.", "I think, we should go."},
        {"mmm hmm erm, uhm okay", "okay"},
        {"uh-huh, sounds good", "sounds good"}, // the two-word filler goes whole, not as "-huh"
        {"Uh huh I agree", "I agree"},
        {"uhh uhhuh", "uhhuh"},         // "uhhuh" is no filler
        {"The the the cat", "The cat"}, // the first copy stays as written
        {"to to to to go", "to go"},    // two scans take four copies to one
        {"a a a a a", "a a"},           // five copies leave two
        {"I think I think we should", "I think we should"},
        {"we can go we can go we can go now", "we can go now"},
        {"very very good", "very very good"}, // one word outside the list is no phrase
        // Numbers said word by word repeat their digits; no language's number words are a stutter.
        {"call five five five one two one two", "call five five five one two one two"},
        {"my pin is four four four four", "my pin is four four four four"},
        {"Zero Oh zero oh", "Zero Oh zero oh"},
        {"call 5 5 5 1 2 1 2", "call 5 5 5 1 2 1 2"},
        {"fem fem fem ett två ett två", "fem fem fem ett två ett två"},
        {"drei und drei und", "drei und drei und"},
        {"zweiundzwanzig elf zweiundzwanzig elf", "zweiundzwanzig elf zweiundzwanzig elf"},
        {"cuatro cuatro cuatro cuatro", "cuatro cuatro cuatro cuatro"},
        {"cinq six cinq six", "cinq six cinq six"},
        {"dois três dois três", "dois três dois três"},
        {"one second one second", "one second"}, // an ordinal: no digit of a number
        {"page one page one", "page one"},
        {"och och och och", "och och"}, // connectors alone are no number
        {"Hello , world !", "Hello, world!"},
        {", , so yes", "so yes"},
        {"First.\n\nSecond.", "First. Second."},
        {"", ""},
        {" \n\t ", ""},
    };
    expectPass(ScaffoldPasses::denoise, cases);
}

TEST(Cleanup, DigitOhDigitRunsNeedThreeScans) {
    const PassCase cases[] = {
        {"call 4 o 7", "call 407"},
        {"1 oh 2 oh 3 oh 4", "1020304"},
        {"1 oh 2 oh 3 oh 4 oh 5 oh 6", "10203040506"},
        {"1 Oh 2", "1 Oh 2"}, // only the lower-case words
    };
    expectPass(ScaffoldPasses::cleanup, cases);
}

TEST(Cleanup, HundredsAndThousands) {
    const PassCase cases[] = {
        {"5 hundred", "500"},           {"12 hundred", "1200"},
        {"123 hundred", "123 hundred"}, {"250 thousand", "250000"},
        {"1,5 thousand", "1,5000"},     {"\xd9\xa3 hundred", "300"}, // ٣, an Arabic-Indic three
    };
    expectPass(ScaffoldPasses::cleanup, cases);
}

TEST(Cleanup, LoneLeadingDashAndDoubledCapital) {
    const PassCase cases[] = {
        {"  - buy milk", "buy milk"},     {"- milk\n- eggs", "- milk\n- eggs"},
        {"Note\n- milk", "Note\n- milk"}, {"Monday Monday works", "Monday works"},
        {"Hello hello", "Hello hello"},
    };
    expectPass(ScaffoldPasses::cleanup, cases);
}

TEST(StripEmDashes, DashesPerMode) {
    const auto dflt = [](const std::string& t) { return ScaffoldPasses::stripEmDashes(t, "teamChat"); };
    const auto code = [](const std::string& t) { return ScaffoldPasses::stripEmDashes(t, "codeTerminal"); };
    const PassCase anyMode[] = {
        {"wait—what", "wait, what"},        {"a – b", "a, b"},
        {"yes -- no", "yes, no"},           {"this, — that", "this, that"},
        {"git add --all", "git add --all"},
    };
    expectPass(dflt, anyMode);
    const PassCase terminal[] = {
        {"yes -- no", "yes -- no"},
        {"wait—what", "wait, what"},
    };
    expectPass(code, terminal);
}

TEST(Propercase, DaysMonthsAndVocabulary) {
    EXPECT_EQ(ScaffoldPasses::propercase("see you monday in march", "quickChat", {}),
              "see you Monday in march");
    EXPECT_EQ(ScaffoldPasses::propercase("FRIDAY or june", "email", {}), "Friday or June");
    EXPECT_EQ(ScaffoldPasses::propercase("see you monday", "codeTerminal", {"iOS"}), "see you monday");
    EXPECT_EQ(ScaffoldPasses::propercase("i love ios", "teamChat", {"iOS"}), "i love iOS");
    // Terms go literally into pattern and template.
    EXPECT_EQ(ScaffoldPasses::propercase("pay US$5 now", "teamChat", {"us$5"}), "pay us$5 now");
    EXPECT_EQ(ScaffoldPasses::propercase("a\\b here", "teamChat", {"A\\B"}), "A\\B here");
    // A later term rewrites what an earlier one wrote.
    EXPECT_EQ(ScaffoldPasses::propercase("use xcode", "teamChat", {"XCode", "Xcode"}), "use Xcode");
}

TEST(MatchCase, FirstLetterOfTheSourceDecides) {
    const auto mc = [](const char* r, const char* src) { return s(ScaffoldPasses::matchCase(u(r), u(src))); };
    EXPECT_EQ(mc("going to", "123 Gonna"), "Going to");
    EXPECT_EQ(mc("going to", "123"), "going to");
    EXPECT_EQ(mc("going to", "gONNA"), "going to");
    EXPECT_EQ(mc("", "Gonna"), "");
    EXPECT_EQ(mc("because", "\xc3\x89tat"), "Because"); // É
}

TEST(ExpandContractions, PerMode) {
    const char* text = "Gonna call, 'cause it's late";
    EXPECT_EQ(ScaffoldPasses::expandContractions(text, "email"), "Going to call, because it's late");
    EXPECT_EQ(ScaffoldPasses::expandContractions(text, "longForm"), "Going to call, because it's late");
    EXPECT_EQ(ScaffoldPasses::expandContractions(text, "teamChat"), "Gonna call, because it's late");
    EXPECT_EQ(ScaffoldPasses::expandContractions(text, "quickChat"), text);
    EXPECT_EQ(ScaffoldPasses::expandContractions(text, "codeTerminal"), text);
    EXPECT_EQ(ScaffoldPasses::expandContractions("GONNA WANNA gotta", "email"), "Going to Want to got to");
    EXPECT_EQ(ScaffoldPasses::expandContractions("\xe2\x80\x99"
                                                 "Cause Cuz",
                                                 "teamChat"),
              "Because Because");
    EXPECT_EQ(ScaffoldPasses::expandContractions("the b'cause x", "teamChat"), "the b'cause x");
}

TEST(EmailLayout, GreetingAndSignOff) {
    const auto email = [](const std::string& t) { return ScaffoldPasses::emailLayout(t, "email"); };
    const PassCase cases[] = {
        {"Hi team, just checking in on the report, thanks!",
         "Hi team,\n\nJust checking in on the report.\n\nThanks!"},
        {"  hello Anna,   see you soon, best, Team", "hello Anna,\n\nSee you soon.\n\nBest, Team"},
        {"Dear Dept. Head, hello", "Dear Dept. Head, hello"},
        {"Hi team,", "Hi team,"}, // nothing follows the greeting
        {"Great work, cheers.  ", "Great work.\n\nCheers."},
        // One blank line between greeting, body and sign-off, whatever the spoken text held.
        {"Hey Anna, thanks", "Hey Anna,\n\nThanks"},
        {"Hey Anna, thanks so much!", "Hey Anna,\n\nThanks so much!"},
        {"Hey Anna, the report is ready,\nthanks", "Hey Anna,\n\nThe report is ready.\n\nThanks"},
        {"Hi Tom, see you,\n\n best, Sara", "Hi Tom,\n\nSee you.\n\nBest, Sara"},
    };
    expectPass(email, cases);
    EXPECT_EQ(ScaffoldPasses::emailLayout("Hi team, ok, thanks!", "longForm"), "Hi team, ok, thanks!");
}
