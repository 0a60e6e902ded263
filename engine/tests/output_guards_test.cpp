#include "quorvel/engine/OutputGuards.h"

#include "GuardChecks.h"

#include "FixtureBundle.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const bool fixtureInstalled = (test::useFixtureBundle("guards"), true);

using Flags = std::vector<std::string>;

std::string words(int count, const std::string& prefix = "w") {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + prefix + std::to_string(i);
    return out;
}

GuardResult guard(const std::string& input, const std::string& output, const std::string& lang = "en",
                  TextStyle style = TextStyle::casual, CleanupLevel cleanup = CleanupLevel::light) {
    return OutputGuards::applyGuards(input, output, TextCategory::personal, style, "FALLBACK", cleanup, lang);
}

} // namespace

TEST(OutputGuards, RejectionsAndTheirOrder) {
    struct Case {
        std::string input, output, lang;
        Flags flags; // a rejection carries exactly one flag and the fallback text
    };
    const Case cases[] = {
        {"send two", "don't send 3", "en", {"number_fallback:3"}}, // numbers before polarity
        {"we need 1", "we need 1,500 or 2.5", "en", {"number_fallback:1,500,2.5"}},
        {"we need to ship it", "we don't need to ship it", "en", {"polarity_fallback:need"}},
        {"ship it", "don't ship it now, we need time", "en", {"polarity_fallback:ship"}},
        {"please send the report by friday",
         "please send the report by friday and please send the report by friday",
         "en",
         {"duplicate_fallback"}},
        {"it costs ten", "It costs $10.", "en", {"currency_fallback"}},
        {"it costs ten dollars",
         "It costs \xe2\x82\xac"
         "10.",
         "en",
         {}},
        {"it costs a lot", "It costs \xc2\xa3 a lot.", "en", {"currency_fallback"}},
        {"it costs a lot", "It costs \xc2\xa3 a lot.", "de", {}}, // currency is an English check
        {"it costs ten bucks", "It costs $10.", "en", {}},
        {"USD ten", "$10", "en", {}},
        {"print it", "```\nprint it\n```", "en", {"fence_fallback"}},
        {"```x```", "```\nx\n```", "en", {}},
        {"print it", "```\nprint it\n```", "sv", {"fence_fallback"}},
        {"tolv tusen", "12 001", "sv", {"number_ml_fallback:12001"}},
        {"tolv tusen", "12 000", "sv", {}},
        {"we need to ship it", "we don't need to ship it", "sv", {}}, // no polarity outside English
        {"dont\xe2\x80\x99 ship", "ship", "en", {}},
    };
    for (const auto& c : cases) {
        const auto result = guard(c.input, c.output, c.lang);
        EXPECT_EQ(result.flags, c.flags) << c.input << " -> " << c.output;
        const bool rejected = !c.flags.empty() && c.flags[0].find("fallback") != std::string::npos;
        EXPECT_EQ(result.text == "FALLBACK", rejected) << c.input;
    }
}

// A one-word answer to a long dictation is cut off in every language, not only in English; a speaker
// who corrected themselves may get a shorter answer. Words are counted in the text's own script.
TEST(OutputGuards, TruncationInEveryLanguage) {
    struct Case {
        const char* lang;
        std::string input, output;
        CleanupLevel level;
        bool rejected;
    };
    const std::string sv = "Jag tänkte att vi kunde träffas på torsdag efter lunch och gå igenom budgeten";
    const std::string de = "Ich wollte fragen ob wir uns am Donnerstag nach dem Mittagessen treffen können";
    const std::string es = "Quería preguntarte si podemos vernos el jueves después del almuerzo para hablar";
    const std::string fr = "Je voulais te demander si on peut se voir jeudi après le déjeuner pour parler";
    const std::string pt = "Eu queria perguntar se podemos nos encontrar na quinta depois do almoço amanhã";
    const Case cases[] = {
        {"sv", sv, "Okej.", CleanupLevel::medium, true},
        {"de", de, "Okay.", CleanupLevel::medium, true},
        {"es", es, "Vale.", CleanupLevel::medium, true},
        {"fr", fr, "D'accord.", CleanupLevel::medium, true},
        {"pt", pt, "Ok.", CleanupLevel::medium, true},
        {"sv", sv, sv + ".", CleanupLevel::medium, false},
        {"de", de, "Wollen wir uns am Donnerstag nach dem Essen treffen?", CleanupLevel::light, false},
        {"es", es, "¿Nos vemos el jueves?", CleanupLevel::light, true},
        {"sv", sv, "Okej.", CleanupLevel::high, false},
        {"sv", sv, "Okej.", CleanupLevel::off, false},
        {"sv", "tre fyra fem sex sju åtta nio tio elva", "Okej.", CleanupLevel::medium,
         false}, // too short to tell
        // Punctuation and dashes are no words, in the input or in the answer.
        {"fr", fr, "D'accord — oui — c'est — bien — ... — — !", CleanupLevel::medium, true},
        // The speaker corrected themselves.
        {"de", de + ", nein warte, Freitag", "Freitag?", CleanupLevel::medium, false},
        {"es", es + ", mejor dicho el viernes", "¿El viernes?", CleanupLevel::medium, false},
        {"sv", sv + ", förlåt, fredag", "Fredag?", CleanupLevel::light, true}, // light: still under 0.30
        // A script without spaces between its words.
        {"ja", "明日の午後三時に会議室で来年度の予算について話し合いましょう", "はい。", CleanupLevel::medium,
         true},
    };
    for (const auto& c : cases) {
        const auto result = guard(c.input, c.output, c.lang, TextStyle::casual, c.level);
        EXPECT_EQ(result.text == "FALLBACK", c.rejected) << c.lang << ": " << c.output;
        if (c.rejected) {
            EXPECT_EQ(result.flags, Flags{"truncation_fallback"}) << c.lang << ": " << c.output;
        }
    }
}

TEST(OutputGuards, NegationReach) {
    // "ship" is the third word after the negator: not negated.
    const auto words = guards::negatedVerbs("we don't need to ship it");
    EXPECT_EQ(words.negated, (std::set<std::string>{"we", "need", "to"}));
    EXPECT_FALSE(guards::negatedVerbs("don\xe2\x80\x99t ship").negated.count("ship")); // curly: no negator
}

TEST(OutputGuards, TruncationByCleanupLevel) {
    struct Case {
        CleanupLevel level;
        int inWords, outWords;
        bool cue, suspect;
    };
    const Case cases[] = {
        {CleanupLevel::light, 20, 12, false, true}, {CleanupLevel::light, 20, 13, false, false},
        {CleanupLevel::light, 20, 7, true, false},  {CleanupLevel::light, 20, 5, true, true},
        {CleanupLevel::medium, 20, 7, false, true}, {CleanupLevel::medium, 20, 7, true, false},
        {CleanupLevel::high, 20, 1, false, false},  {CleanupLevel::off, 20, 1, false, false},
        {CleanupLevel::light, 11, 1, false, false},
    };
    for (const auto& c : cases) {
        std::string input = words(c.inWords);
        if (c.cue) input = "scratch that " + words(c.inWords - 2);
        EXPECT_EQ(guards::truncationSuspect(input, words(c.outWords), c.level), c.suspect)
            << c.inWords << "->" << c.outWords << " cue " << c.cue;
    }
    // Only spaces separate words: thirteen lines without a space are one word.
    EXPECT_TRUE(
        guards::truncationSuspect(words(20), "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm", CleanupLevel::light));
}

TEST(OutputGuards, RepairsAndTheirOrder) {
    struct Case {
        std::string input, output, lang;
        TextStyle style;
        std::string text;
        Flags flags;
    };
    const Case cases[] = {
        {"we need twenty five units", "We need 25 units.", "en", TextStyle::casual, "We need 25 units.", {}},
        {"i think i can", "i think i can", "en", TextStyle::casual, "I think I can", {"bare_i"}},
        {"i think i can", "i think i can", "en", TextStyle::veryCasual, "i think i can", {}},
        {"pi and i-th and i'm",
         "pi and i-th and i'm",
         "en",
         TextStyle::casual,
         "pi and i-th and I'm",
         {"bare_i"}},
        {"mail bob@ example.com i guess on the 21st",
         "mail bob@ example.com, i guess on the 21stst",
         "en",
         TextStyle::casual,
         "mail bob@example.com, I guess on the 21st",
         {"email_space_repair", "bare_i", "ordinal_fix"}},
        {"mail bob @ example.com",
         "mail bob @ example.com",
         "sv",
         TextStyle::casual,
         "mail bob @ example.com",
         {}},
        {"mail bob@ example.com",
         "mail bob@ example.com",
         "fr",
         TextStyle::casual,
         "mail bob@example.com",
         {"email_space_repair"}},
        {"I met Anna and the marmalade",
         "i met anna and the marmelade",
         "en",
         TextStyle::casual,
         "I met Anna and the marmalade",
         {"name_case:anna->Anna", "word_fix:marmelade->marmalade", "bare_i"}},
        {"I met Anna and the marmalade",
         "i met anna and the marmelade",
         "de",
         TextStyle::casual,
         "i met Anna and the marmelade",
         {"name_case:anna->Anna"}}, // no English repairs
    };
    for (const auto& c : cases) {
        const auto result = guard(c.input, c.output, c.lang, c.style);
        EXPECT_EQ(result.text, c.text) << c.input;
        EXPECT_EQ(result.flags, c.flags) << c.input;
    }
}

TEST(OutputGuards, CategoryHasNoEffectAndApplyDropsFlags) {
    const std::string input = "i need the 2nd file", output = "i need the 2ndnd file";
    const auto code = OutputGuards::applyGuards(input, output, TextCategory::code, TextStyle::casual, "F",
                                                CleanupLevel::medium, "en");
    const auto email = OutputGuards::applyGuards(input, output, TextCategory::email, TextStyle::casual, "F",
                                                 CleanupLevel::medium, "en");
    EXPECT_EQ(code.text, email.text);
    EXPECT_EQ(code.flags, email.flags);
    EXPECT_EQ(OutputGuards().apply(input, output, TextCategory::email, TextStyle::casual, "F",
                                   CleanupLevel::medium),
              code.text);
}

TEST(OutputGuards, EmptyFallbackIsReturnedAsGiven) {
    const auto result = OutputGuards::applyGuards("one", "2", TextCategory::other, TextStyle::formal, "",
                                                  CleanupLevel::light, "en");
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.flags, Flags{"number_fallback:2"});
}
