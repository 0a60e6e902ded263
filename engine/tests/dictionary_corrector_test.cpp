#include "quorvel/engine/DictionaryCorrector.h"

#include "FixtureBundle.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The fixture's lists hold "jura", "cafe" (folded, as the generator writes the common list),
// "kafé" (not folded: never matches a folded word) and a few ordinary English words.
const bool fixtureInstalled = (test::useFixtureBundle(), true);

struct Case {
    std::vector<std::string> vocabulary;
    std::string text;
    std::string expected;
};

void expectCorrections(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::string terms;
        for (const auto& t : c.vocabulary)
            terms += "[" + t + "]";
        EXPECT_EQ(DictionaryCorrector::correct(c.text, c.vocabulary), c.expected)
            << terms << " on " << c.text;
    }
}

} // namespace

TEST(DictionaryCorrector, ExactGroups) {
    expectCorrections({
        {{"DataFrame"}, "I loaded the data frame today.", "I loaded the DataFrame today."},
        {{"DataFrame"}, "DATAFRAME", "DataFrame"},
        {{"DataFrame"}, "a DataFrame", "a DataFrame"},
        {{"New York"}, "new york", "New York"},
        {{"New York"}, "new  york, again", "New York, again"}, // the key ignores spaces
        {{"New York"}, "New York", "New York"},
        {{"NumPy"}, "use num py here", "use NumPy here"}, // one-word term, two-word group
        {{"DataFrame"}, "data\tframe", "data\tframe"},    // only U+0020 leaves the key
        {{"DataFrame"}, "data/frame", "data/frame"},
        {{"Node.js"}, "run node.js now", "run node.js now"},   // "." breaks the group
        {{"DataFrame"}, "the data. Frame", "the data. Frame"}, // no group across a sentence end
        {{"DataFrame"}, "the data\nframe", "the data\nframe"},
        {{"DataFrame"}, "the data\r\nframe", "the data\r\nframe"},
        {{"Café"}, "a cafe, a CAFÉ", "a Café, a Café"},       // accents and case put right
        {{"Müller", "Muller"}, "herr muller", "herr Müller"}, // same fold: the first entry owns it
        {{"Muller", "Müller"}, "herr müller", "herr Muller"},
        {{"  Gizmo  "}, "a gizmo!", "a Gizmo!"},                  // inserted without its padding
        {{"   ", "\t"}, "a gizmo", "a gizmo"},                    // blank terms are ignored
        {{"ÇA"}, "ca", "ca"},                                     // Ç only lower-cases: "ça" is not "ca"
        {{"abcd"}, "a b c d", "a b c d"},                         // four tokens: wider than the window
        {{"abcd", "one two three four five"}, "a b c d", "abcd"}, // a five-word entry widens it
        {{"one two three four five"}, "One two three four five.", "one two three four five."},
        {{"jura"}, "Jura", "jura"}, // exact beats protection
        {{"Kubernetes"}, "", ""},
        {{"Kubernetes"}, "... !", "... !"},
    });
    EXPECT_EQ(DictionaryCorrector::correct("the data frame", {}), "the data frame");
}

// Groups are passed over by the length of their decomposed key, so the exact pass must still find
// every group whose text differs from the term in composition, expansion or shrinking folds.
TEST(DictionaryCorrector, ExactGroupsInEveryForm) {
    expectCorrections({
        {{"Zoe\u0308 Smith"}, "ask zoë smith", "ask Zoë Smith"}, // decomposed term, written composed
        {{"Zoë Smith"}, "ask zoe\u0308 smith", "ask Zoë Smith"}, // decomposed text
        {{"œuvre"}, "an OEUVRE", "an œuvre"},                    // œ folds to two letters
        {{"Straße"}, "the strase", "the Straße"},                // ß folds to one
        {{"İstanbul Airport"}, "at İSTANBUL AIRPORT", "at İstanbul Airport"}, // İ lower-cases to two
        {{"한국 Data"}, "a \u1112\u1161\u11ab\u1100\u116e\u11a8 data", "a 한국 Data"}, // jamo spelled out
        {{"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut "
          "labore"},
         "Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore!",
         "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut "
         "labore!"},
    });
}

TEST(DictionaryCorrector, ExactGroupsUseAliases) {
    const std::vector<VocabEntry> vocab = {VocabEntry("PostgreSQL", {"postgres", "post gress"})};
    EXPECT_EQ(DictionaryCorrector::applyVocab("ask post gress or postgres", vocab),
              "ask PostgreSQL or PostgreSQL");
    EXPECT_EQ(DictionaryCorrector::applyVocab("postgresql", vocab), "PostgreSQL");
}

TEST(DictionaryCorrector, FuzzyWords) {
    expectCorrections({
        {{"Kubernetes"}, "deploy to kubernetis today", "deploy to Kubernetes today"},
        {{"Kubernetes"}, "kubernetis's pods", "Kubernetes pods"}, // the whole token, ending included
        {{"Kubernetes"}, "kubernetis’s pods", "Kubernetes pods"},
        {{"Jira"}, "open jiro", "open Jira"}, // 1 of 4: 0.25
        {{"Jix"}, "open jiy", "open jiy"},    // 1 of 3: above 0.30
        {{"catalog"}, "a cat", "a cat"},      // length differs by 4/7
        {{"Jirb", "Jirc"}, "jirx", "Jirb"},   // a tie keeps the earlier entry
        {{"Jirc", "Jirb"}, "jirx", "Jirc"},
        {{"Node.js"}, "install nodejs", "install Node.js"},
        {{"Node.js"}, "install node-js", "install Node.js"}, // one token: 1 of 7
        {{"Kwizzlebop"}, "kwizzlexyp", "Kwizzlebop"},        // 2 of 10
        {{"Kwizzlebop"}, "kwizzlexyz", "kwizzlexyz"},        // 3 of 10 is exactly 0.30: no match
        {{"Phantasmic"}, "fantasmik", "Phantasmic"},         // 0.30 by spelling, same sound: 0.15
        {{"Phantasmic"}, "fantazmyck", "Phantasmic"},        // 0.50 by spelling, same sound: 0.25
    });
}

TEST(DictionaryCorrector, NumbersOnlyMatchNumbers) {
    expectCorrections({
        {{"Sigma"}, "Sigm4", "Sigm4"},
        {{"2025"}, "in 2024", "in 2025"},
        {{"2025"}, "3.5", "3.5"},
        {{"R2D2"}, "r2d3", "R2D2"},
    });
}

TEST(DictionaryCorrector, ProtectedWordsStay) {
    expectCorrections({
        {{"Jira"}, "the jura mountains", "the jura mountains"}, // an English word of the lists
        {{"Jira"}, "jura's peaks", "jura's peaks"},             // ... with a possessive
        {{"Jira"}, "jura’s peaks", "jura’s peaks"},
        {{"Cafu"}, "a café", "a café"},                 // folds to "cafe", a common word
        {{"Cafu"}, "a cafe\xcc\x81", "a cafe\xcc\x81"}, // decomposed é folds the same
        {{"Kafu"}, "a kafé", "a Kafu"},                 // the list kept "kafé" unfolded: no match
        {{"Hans"}, "ein haus", "ein haus"},             // common list entries protect too
    });
}

TEST(DictionaryCorrector, EverythingAroundReplacementsStays) {
    const std::vector<VocabEntry> vocab = {VocabEntry("DataFrame"), VocabEntry("Kubernetes")};
    EXPECT_EQ(DictionaryCorrector::applyVocab("  «data frame» → kubernetis…\n😀 end ", vocab),
              "  «DataFrame» → Kubernetes…\n😀 end ");
    // Text that gets no replacement comes back byte for byte, invalid UTF-8 included.
    EXPECT_EQ(DictionaryCorrector::applyVocab("plain \xff text", vocab), "plain \xff text");
}
