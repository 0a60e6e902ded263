#include "quorvel/engine/QuorvelPipeline.h"

#include "quorvel/engine/DictionaryCorrector.h"
#include "quorvel/engine/NumwordsML.h"
#include "quorvel/engine/ScaffoldPasses.h"
#include "quorvel/engine/SpokenCommandPass.h"
#include "quorvel/engine/StylePasses.h"

#include "FixtureBundle.h"
#include "LangCases.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace sp = ScaffoldPasses;

namespace {

const bool fixtureInstalled = (test::useFixtureBundle("guards"), true);

const std::vector<std::string> kVocab = {"Quorvel", "Kubernetes"};
const QuorvelPipeline kPlain;
const QuorvelPipeline kWithVocab(kVocab);

constexpr TextCategory kCategories[] = {TextCategory::personal, TextCategory::work, TextCategory::email,
                                        TextCategory::other,    TextCategory::code, TextCategory::ai};

// Transcripts that give every pass something to do.
const char* const kTranscripts[] = {
    "um so we we need uh twenty one boxes at five thirty period new line call 4 o 7 ship it by monday",
    "quorvell and kubernetis are the the same thing, h t m l, ten dollars, two thousand and five",
    "Hi team, just checking in — the report is gonna be late, 'cause of the 21st, thanks!",
    "",
};

// Each text through the whole pipeline without a model, as other text in a casual style.
void expectDeterministic(std::initializer_list<test::LangCase> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(kPlain.deterministicOnly(c.in, TextCategory::other, TextStyle::casual, c.lang), c.out)
            << c.lang << ": " << c.in;
}

std::vector<VocabEntry> entries(const std::vector<std::string>& terms) {
    std::vector<VocabEntry> out;
    for (const auto& t : terms)
        out.emplace_back(t);
    return out;
}

} // namespace

TEST(Pipeline, PassModeOfEachCategory) {
    const std::pair<TextCategory, const char*> cases[] = {
        {TextCategory::personal, "quickChat"}, {TextCategory::work, "teamChat"},
        {TextCategory::email, "email"},        {TextCategory::other, "longForm"},
        {TextCategory::code, "codeTerminal"},  {TextCategory::ai, "aiPrompting"},
    };
    for (const auto& [category, mode] : cases)
        EXPECT_EQ(QuorvelPipeline::passMode(category), mode);
}

TEST(Pipeline, PreProcessingOrderInEnglish) {
    for (const char* text : kTranscripts) {
        // No vocabulary: one denoise, no correction.
        const std::string plainBase = sp::joinSpellouts(SpokenCommandPass::apply(sp::denoise(text)), {});
        EXPECT_EQ(kPlain.preProcess(text, TextCategory::other, false, "en"), plainBase) << text;
        EXPECT_EQ(kPlain.preProcess(text, TextCategory::other, true, "en"),
                  sp::moneyFormat(sp::joinCompoundNumbers(
                      sp::collapseMarkedSpellout(sp::spokenDigitSequence(plainBase), {}))))
            << text;
        // A vocabulary: denoise, correction, denoise.
        const std::string corrected =
            sp::denoise(DictionaryCorrector::applyVocab(sp::denoise(text), entries(kVocab)));
        EXPECT_EQ(kWithVocab.preProcess(text, TextCategory::other, false, "en"),
                  sp::joinSpellouts(SpokenCommandPass::apply(corrected), kVocab))
            << text;
    }
}

TEST(Pipeline, PreProcessingOfOtherLanguagesAndTheCategory) {
    for (const char* text : kTranscripts) {
        for (const char* lang : {"sv", "fr", "EN", "en-US", ""}) {
            const std::string base = kPlain.preProcess(text, TextCategory::other, false, lang);
            EXPECT_EQ(base, sp::joinSpellouts(SpokenCommandPass::apply(sp::denoise(text)), {})) << lang;
            EXPECT_EQ(kPlain.preProcess(text, TextCategory::other, true, lang),
                      NumwordsML::digitizeNumbers(base, lang))
                << lang;
        }
        for (TextCategory category : kCategories)
            EXPECT_EQ(kWithVocab.preProcess(text, category, true, "en"),
                      kWithVocab.preProcess(text, TextCategory::other, true, "en"));
    }
}

TEST(Pipeline, PostProcessingOrder) {
    for (const char* text : kTranscripts) {
        for (TextStyle style : {TextStyle::formal, TextStyle::casual, TextStyle::excited}) {
            // English e-mail: contractions only when formal, before the layout.
            std::string en = sp::stripEmDashes(text, "email");
            en = sp::joinSpellouts(sp::moneyFormat(sp::unitsNormalize(sp::digitizeTimes(
                                       sp::numeralsConservative(sp::joinCompoundNumbers(en))))),
                                   kVocab);
            en = sp::propercase(sp::cleanup(en), "email", kVocab);
            if (style == TextStyle::formal) en = sp::expandContractions(en, "email");
            en = StylePasses::applyStyle(sp::emailLayout(en, "email"), TextCategory::email, style);
            EXPECT_EQ(kWithVocab.postProcess(text, TextCategory::email, style, "en"), en) << text;

            // Swedish e-mail: no English number passes, no contractions; the multilingual chain last
            // but one. (The text has no "o" between digits, so clean-up runs unchanged.)
            std::string sv = sp::propercase(sp::cleanup(sp::stripEmDashes(text, "email")), "email", kVocab);
            sv = NumwordsML::digitizeNumbers(sp::emailLayout(sv, "email"), "sv");
            if (std::string(text).find(" o ") != std::string::npos) continue;
            EXPECT_EQ(kWithVocab.postProcess(text, TextCategory::email, style, "sv"),
                      StylePasses::applyStyle(sv, TextCategory::email, style))
                << text;
        }
    }
}

TEST(Pipeline, ModesAndStyleReachThePasses) {
    // Code keeps " -- " and its lower-case weekday; chat turns both.
    EXPECT_EQ(kPlain.postProcess("run it -- monday", TextCategory::code, TextStyle::formal, "en"),
              StylePasses::applyStyle("run it -- monday", TextCategory::code, TextStyle::formal));
    EXPECT_EQ(kPlain.postProcess("run it -- monday", TextCategory::work, TextStyle::casual, "en"),
              StylePasses::applyStyle("run it, Monday", TextCategory::work, TextStyle::casual));
    // Post-processing reads the style as given, even for code (no effective style here).
    for (TextStyle style : {TextStyle::formal, TextStyle::veryCasual})
        EXPECT_EQ(kPlain.postProcess("ok. see you", TextCategory::code, style, "en"),
                  StylePasses::applyStyle(
                      sp::propercase(sp::cleanup(sp::stripEmDashes("ok. see you", "codeTerminal")),
                                     "codeTerminal", {}),
                      TextCategory::code, style));
}

// The English passes run in turn leave no half-written clock time ("three 30 pm").
TEST(Pipeline, EnglishClockTimes) {
    const std::pair<const char*, const char*> cases[] = {
        {"meet at three thirty pm", "Meet at 3:30 pm."},
        {"call me at seven forty five am", "Call me at 7:45 am."},
        {"lunch at twelve fifteen pm", "Lunch at 12:15 pm."},
        {"at eleven oh five am", "At 11:05 am."},
        {"it starts at seven o'clock", "It starts at 7 o'clock."},
        {"see you at three pm", "See you at 3 pm."},
        // No time word: hour and minutes, or two numbers, stay as spoken, never half of each.
        {"I have three thirty page reports", "I have three thirty page reports."},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(kPlain.deterministicOnly(raw, TextCategory::other, TextStyle::casual, "en"), expected)
            << raw;
}

// Digits said one by one repeat as often as the number has them; that is no stutter, in any language.
// A phrase said again that is no number still goes.
TEST(Pipeline, NumbersSaidDigitByDigitKeepEveryDigit) {
    expectDeterministic({
        {"en", "call five five five one two one two", "Call 5551212."},
        {"en", "my pin is four four four four", "My pin is 4444."},
        {"en", "the code is one two one two three", "The code is 12123."},
        {"en", "call 5 5 5 1 2 1 2", "Call 5 5 5 1 2 1 2."},
        {"en", "one second one second", "One second."}, // no run of digits
        {"en", "I think I think we should", "I think we should."},
        {"sv", "ring fem fem fem ett två ett två", "Ring fem fem fem ett två ett två."},
        {"sv", "koden är fyra fyra fyra fyra", "Koden är fyra fyra fyra fyra."},
        {"sv", "jag tror jag tror att det går", "Jag tror att det går."},
        {"de", "ruf fünf fünf fünf eins zwei eins zwei an", "Ruf fünf fünf fünf eins zwei eins zwei an."},
        {"de", "die PIN ist vier vier vier vier", "Die PIN ist vier vier vier vier."},
        {"de", "ich glaube ich glaube das geht", "Ich glaube das geht."},
        {"es", "llama al cinco cinco cinco uno dos uno dos", "Llama al cinco cinco cinco uno dos uno dos."},
        {"es", "mi pin es cuatro cuatro cuatro cuatro", "Mi pin es cuatro cuatro cuatro cuatro."},
        {"es", "yo creo yo creo que sí", "Yo creo que sí."},
        {"fr", "appelle le cinq cinq cinq un deux un deux", "Appelle le cinq cinq cinq un deux un deux."},
        {"fr", "mon code est quatre quatre quatre quatre", "Mon code est quatre quatre quatre quatre."},
        {"fr", "je pense je pense que oui", "Je pense que oui."},
        // "um" is "one" here, kept from the fillers and still read as a number word.
        {"pt", "ligue para cinco cinco cinco um dois um dois",
         "Ligue para cinco cinco cinco um dois um dois."},
        {"pt", "meu pin é quatro quatro quatro quatro", "Meu pin é quatro quatro quatro quatro."},
        {"pt", "um carro um carro", "Um carro."},
        {"pt", "eu acho eu acho que sim", "Eu acho que sim."},
    });
}

TEST(Pipeline, DeterministicOnlyIsPostOfPre) {
    for (const char* text : kTranscripts)
        for (const char* lang : {"en", "de", "xx"})
            for (TextCategory category : kCategories)
                EXPECT_EQ(kWithVocab.deterministicOnly(text, category, TextStyle::casual, lang),
                          kWithVocab.postProcess(kWithVocab.preProcess(text, category, true, lang), category,
                                                 TextStyle::casual, lang));
}

TEST(Pipeline, EnglishFillersAndDigitJoinsStayInEnglish) {
    expectDeterministic({
        {"de", "Wir treffen uns um halb acht.", "Wir treffen uns um 07:30 Uhr."},
        {"pt", "Comprei um carro.", "Comprei um carro."},
        {"pt", "UM carro, uh, azul.", "UM carro, azul."}, // other fillers still go
        {"es", "Necesito 2 o 3 días.", "Necesito 2 o 3 días."},
        {"pt", "Entre 4 o 5 e 6 oh 7.", "Entre 4 o 5 e 6 oh 7."},
        {"sv", "Um, vi ses.", "Vi ses."}, // "um" is no Swedish word
        {"en", "Um, call 4 o 7.", "Call 407."},
        {"de", "qvkeep um qvkeepum", "Qvkeep um qvkeepum."}, // a text that holds the marker itself
        {"en", "The screw is 5 mm long, mm, I think.", "The screw is 5 mm long, I think."}, // millimetres
        {"de", "Die Schraube ist 5 MM lang.", "Die Schraube ist 5 MM lang."},
    });
}
