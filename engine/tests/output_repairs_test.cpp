#include "quorvel/engine/OutputGuards.h"

#include "GuardChecks.h"

#include "FixtureBundle.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A small dictionary (bake, walk, quick, ad, pass, the, please, open, file, rolled, and): the
// misspelt forms below are not in it.
const bool fixtureInstalled = (test::useFixtureBundle("guards"), true);

using Flags = std::vector<std::string>;

struct RepairCase {
    const char* input;
    const char* output;
    const char* repaired;
    Flags flags;
};

void expectRepairs(GuardResult (*repair)(const std::string&, const std::string&),
                   const std::vector<RepairCase>& cases) {
    for (const auto& c : cases) {
        const auto result = repair(c.input, c.output);
        EXPECT_EQ(result.text, c.repaired) << c.input << " | " << c.output;
        EXPECT_EQ(result.flags, c.flags) << c.input << " | " << c.output;
    }
}

} // namespace

TEST(OutputRepairs, WordTests) {
    const std::pair<const char*, bool> caps[] = {{"ASAP", true},     {"U2", true},  {"A", true},
                                                 {"\xc3\x89", true}, {"Ok", false}, {"42", false},
                                                 {"", false},        {"iOS", false}};
    for (const auto& [word, expected] : caps)
        EXPECT_EQ(guards::isAllCaps(word), expected) << word;

    struct Edit {
        const char *a, *b;
        bool le1, le2;
    };
    const Edit edits[] = {
        {"saturday", "sunday", false, false},
        {"flaw", "lawn", false, true},
        {"abc", "abcdef", false, false},
        {"", "ab", false, true},
        {"cat", "cut", true, true},
        {"cat", "cats", true, true},
        {"cat", "act", false, true},
        {"", "a", true, true},
        {"same", "same", true, true},
        {"cafe\xcc\x81", "caf\xc3\xa9", true, true}, // canonically equal
        {"abcd", "xbcy", false, true},
        {"abcd", "wxyz", false, false},
    };
    for (const auto& e : edits) {
        EXPECT_EQ(guards::editLE1(e.a, e.b), e.le1) << e.a << "/" << e.b;
        EXPECT_EQ(guards::editLE1(e.b, e.a), e.le1) << e.b << "/" << e.a;
        EXPECT_EQ(guards::editLE2(e.a, e.b), e.le2) << e.a << "/" << e.b;
    }
    EXPECT_EQ(guards::commonPrefix("house", "horse"), 2);
    EXPECT_EQ(guards::commonPrefix("", "x"), 0);
}

TEST(OutputRepairs, DictionaryLookupToleratesInflection) {
    for (const char* word : {"walks", "walked", "quickly", "baking", "baked", "walk"})
        EXPECT_TRUE(guards::inDictInfl(word)) << word;
    for (const char* word : {"ads", "marmelade", "Walk"})
        EXPECT_FALSE(guards::inDictInfl(word)) << word;
}

TEST(OutputRepairs, WordRepair) {
    expectRepairs(
        guards::wordRepair,
        {
            {"pass the marmalade please",
             "Pass the marmelade please.",
             "Pass the marmalade please.",
             {"word_fix:marmelade->marmalade"}},
            {"pass the marmalade please", "Marmelade", "Marmalade", {"word_fix:Marmelade->Marmalade"}},
            {"pass the marmalade please",
             "marmelade\xe2\x80\x99s",
             "marmalade's",
             {"word_fix:marmelade\xe2\x80\x99s->marmalade's"}},
            {"pass the marmalade please",
             "marmelade and marmelade",
             "marmalade and marmalade",
             {"word_fix:marmelade->marmalade"}},
            {"the zorb rolled", "the zorv rolled", "the zorb rolled", {"word_fix:zorv->zorb"}},
            {"the zorb rolled", "the zurv rolled", "the zurv rolled", {}},
            {"qwetr qwerty", "qwert", "qwetr", {"word_fix:qwert->qwetr"}}, // the only anagram
            {"qwerty qwerx", "qwert", "qwerx", {"word_fix:qwert->qwerx"}}, // equal length
            {"qwerx qwery", "qwert", "qwert", {}},                         // a tie stays
            {"the zorb rolled", "ZORV walked", "ZORV walked", {}},         // acronym; dictionary word
            {"zrb's", "zrv's", "zrv's", {}}, // three characters without the possessive
            {"zorb's", "zorv's", "zorb's", {"word_fix:zorv's->zorb's"}},
        });
}

TEST(OutputRepairs, GarbleRepair) {
    expectRepairs(guards::garbleRepair,
                  {
                      {"open the configuration file",
                       "open the configurashun file",
                       "open the configuration file",
                       {"garble_fix:configurashun->configuration"}},
                      {"open the configuration file",
                       "Configurashun",
                       "Configuration",
                       {"garble_fix:Configurashun->Configuration"}},
                      {"open the configuration file", "confg", "confg", {}},           // 5 letters, prefix 4
                      {"open the configuration file", "conf", "conf", {}},             // four characters
                      {"open the configuration file", "configur's", "configur's", {}}, // apostrophe
                      {"these zorbs", "thesee", "thesee", {}},      // stop word not offered
                      {"zorbing zorbed", "zorbish", "zorbish", {}}, // two candidates
                  });
}

TEST(OutputRepairs, OrdinalFix) {
    const std::pair<const char*, const char*> cases[] = {
        {"the 21stst of May", "the 21st of May"},
        {"2ndth", "2nd"},
        {"11stst", "11th"},
        {"112ndnd", "112th"},
        {"101stst", "101st"},
        {"007thth", "007th"},
        {"21st", "21st"},
        {"21ststreet", "21ststreet"},
        {"3rdrd and 4thst", "3rd and 4th"},
        {"99999999999999999999ndnd", "99999999999999999999th"},
    };
    for (const auto& [text, fixed] : cases) {
        const auto result = guards::ordinalFix(text);
        EXPECT_EQ(result.text, fixed) << text;
        EXPECT_EQ(result.flags, std::string(text) == fixed ? Flags{} : Flags{"ordinal_fix"}) << text;
    }
}

TEST(NameRepair, ProperNounsOfTheInput) {
    const std::pair<const char*, std::set<std::string>> cases[] = {
        {"I met Anna yesterday.", {"Anna"}},
        {"Anna called.", {}},
        {"We called Anna. Then we left", {"Anna"}},
        {"Dr. Smith arrived", {}},
        {"Meet on Monday", {}},
        {"ask Jo", {}},
        {"first line\nAnna and Bo Berg", {"Berg"}},
    };
    for (const auto& [text, nouns] : cases)
        EXPECT_EQ(guards::inputProperNouns(text), nouns) << text;
}

TEST(NameRepair, RestoresCaseAndSpelling) {
    expectRepairs(
        guards::nameRepair,
        {
            {"I met Anna yesterday.",
             "i met anna yesterday.",
             "i met Anna yesterday.",
             {"name_case:anna->Anna"}},
            {"I met Anna yesterday.", "I met ANNA, ANNA.", "I met Anna, Anna.", {"name_case:ANNA->Anna"}},
            {"Ask Anna, anna knows", "ask ANNA", "ask ANNA", {}},
            {"Ask Anna, aNNa knows", "ask ANNA", "ask Anna", {"name_case:ANNA->Anna"}},
            {"Ask McKay and Mckay", "ask mckay", "ask mckay", {}},
            {"We met Katarina today",
             "We met Katerina today",
             "We met Katarina today",
             {"name_fix:Katerina->Katarina"}},
            {"We met Katarina today", "We met katerina today", "We met katerina today", {}},
            {"We met Katarina today", "We met Kat today", "We met Kat today", {}},
            {"I met Anna", "Anna's car", "Anna car", {"name_fix:Anna's->Anna"}},
            {"Ask Anna and Hanna", "Ask Hannah and Hanna", "Ask Anna and Hanna", {"name_fix:Hannah->Anna"}},
            {"I met Anna", "write to anna@example.com, anna", "write to anna@example.com, anna", {}},
            {"I met Anna", "see www.anna.org and anna", "see www.anna.org and anna", {}},
            {"Ask Anna and Hanna", "Hanna", "Hanna", {}},
            {"no names here", "anna", "anna", {}},
        });
}
