#include "quorvel/engine/ReplacementsPass.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quorvel;

namespace {

struct Case {
    std::string text;
    std::string expected;
};

void expectAll(const std::vector<ReplacementEntry>& entries, const std::vector<Case>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(ReplacementsPass::apply(c.text, entries), c.expected) << c.text;
}

} // namespace

TEST(ReplacementsPass, WholeWordsOnly) {
    expectAll({{"omw", "on my way", true}}, {
                                                {"omw!", "on my way!"},
                                                {"OMW", "on my way"}, // the expansion keeps its own case
                                                {"Omw.", "on my way."},
                                                {"omwx", "omwx"}, // a letter follows
                                                {"x omwx", "x omwx"},
                                                {"2omw", "2omw"}, // a number precedes
                                                {"omw²", "omw²"}, // a numeric superscript follows
                                                {"o m w", "on my way"},
                                                {"om\nw", "on my way"}, // line break inside, replaced along
                                                {"say (omw) now", "say (on my way) now"},
                                                {"omw omw", "on my way on my way"},
                                                {"", ""},
                                            });
    expectAll({{"aa", "X", true}},
              {{"aaaa", "aaaa"}, {"aa aa", "X X"}}); // rejected occurrences are skipped whole
    expectAll({{"ab", "X", true}}, {{"a b", "X"}, {"xa b", "xa b"}});
    expectAll({{"omw", "", true}}, {{"say omw now", "say  now"}});
}

TEST(ReplacementsPass, TriggersIgnoreSpaceAndCase) {
    expectAll({{"on my way", "OMW", true}},
              {{"onmyway", "OMW"}, {"on  my way", "OMW"}, {"On My Way", "OMW"}});
    expectAll({{"On My\u3000 Way", "OMW", true}}, {{"on my way", "OMW"}}); // ideographic space is space-like
    expectAll({{"on my\nway", "OMW", true}}, {{"on my\nway", "on my\nway"}, {"onmyway", "onmyway"}});
    // Caseless and canonical: decomposed text finds a precomposed trigger, and the reverse.
    expectAll({{"Café", "coffee", true}},
              {{"CAFE\xcc\x81!", "coffee!"}, {"café", "coffee"}, {"cafe", "cafe"}});
    expectAll({{"cafe\xcc\x81", "coffee", true}}, {{"CAFÉ", "coffee"}});
    // A match takes whole characters: "e" is not the first half of "é", composed or not.
    expectAll({{"e", "X", true}}, {{"é e", "é X"}, {"e\xcc\x81", "e\xcc\x81"}});
    expectAll({{"ΣΟΦΙΑ", "Sofia", true}}, {{"σοφια", "Sofia"}, {"σοφιας", "σοφιας"}});
}

TEST(ReplacementsPass, UnusableEntriesChangeNothing) {
    expectAll({{"omw", "on my way", false}, {"", "x", true}, {" \t ", "x", true}},
              {{"omw", "omw"}, {" \t ", " \t "}});
    expectAll({}, {{"omw", "omw"}});
    // Text that no entry touches comes back byte for byte.
    EXPECT_EQ(ReplacementsPass::apply("bad \xff byte", {{"zz", "y", true}}), "bad \xff byte");
}

TEST(ReplacementsPass, LongerTriggersFirst) {
    const ReplacementEntry ty("ty", "thank you", true);
    const ReplacementEntry tyvm("ty very much", "thanks a lot", true);
    expectAll({ty, tyvm}, {{"ty very much", "thanks a lot"}, {"ty", "thank you"}});
    expectAll({tyvm, ty}, {{"ty very much", "thanks a lot"}});
    // Equal lengths keep the list's order, and later entries see earlier expansions.
    expectAll({{"ab", "cd", true}, {"cd", "ef", true}}, {{"ab", "ef"}});
    expectAll({{"cd", "ef", true}, {"ab", "cd", true}}, {{"ab", "cd"}});
    expectAll({{"new york", "New York City", true}, {"york", "York, UK", true}},
              {{"new york", "New York, UK City"}});
    // Padding counts towards a trigger's length: " x " (3) goes before "xy" (2) and feeds it.
    expectAll({{"xy", "Q", true}, {" x ", "xy", true}}, {{"x", "Q"}});
    // Each entry searches the text as the entries before it left it, with every position moved,
    // while entries that change nothing leave it to the next as it was.
    expectAll(
        {{"zzzz", "-", true}, {"omw", "see you at 5 pm", true}, {"qq", "-", true}, {"pm", "p.m.", true}},
        {{"omw and pm, omw", "see you at 5 p.m. and p.m., see you at 5 p.m."}});
}

TEST(ReplacementsPass, EntriesCompareByValue) {
    const ReplacementEntry a("omw", "on my way", true);
    EXPECT_EQ(a, ReplacementEntry("omw", "on my way", true));
    EXPECT_FALSE(a == ReplacementEntry("omw", "on my way", false));
    EXPECT_FALSE(a == ReplacementEntry("omw", "On my way", true));
    const ReplacementEntry precomposed("café", "x", true), decomposed("cafe\xcc\x81", "x", true);
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(std::hash<ReplacementEntry>{}(precomposed), std::hash<ReplacementEntry>{}(decomposed));
    const std::unordered_set<ReplacementEntry> set = {a, precomposed, decomposed,
                                                      ReplacementEntry("omw", "on my way", false)};
    EXPECT_EQ(set.size(), 3u);
}
