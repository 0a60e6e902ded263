#include "quorvel/engine/ServingSandwich.h"

#include "quorvel/engine/ContractV2.h"

#include "FixtureBundle.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;

namespace {

const bool fixtureInstalled = (test::useFixtureBundle("guards"), true);

const ServingSandwich kSandwich{QuorvelPipeline({"Quorvel"})};

// `count` words in one sentence without commas, ending with a full stop.
std::string sentence(int count, const std::string& prefix = "w") {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + prefix + std::to_string(i);
    return out + ".";
}

// The user text of a prompt: between the user turn's opening and the next end marker.
std::string userText(const std::string& prompt) {
    const std::string open = "<|im_start|>user\n";
    const auto from = prompt.find(open) + open.size();
    return prompt.substr(from, prompt.find("<|im_end|>", from) - from);
}

// A model scripted per call: an answer to give ("ECHO": the user text with "Echo" before it), or a
// failure; past its script it echoes the user text.
struct ScriptedModel {
    std::vector<std::optional<std::string>> script; // nullopt: the call fails
    std::vector<std::pair<std::string, int64_t>> calls;

    ModelCallback callback() {
        return [this](const FramedPrompt& prompt, int64_t maxTokens) -> std::string {
            const size_t call = calls.size();
            calls.emplace_back(prompt.text, maxTokens);
            if (call < script.size()) {
                if (!script[call]) throw std::runtime_error("model failed");
                if (*script[call] == "ECHO") return "Echo " + userText(prompt.text);
                return *script[call];
            }
            return userText(prompt.text) + "<|im_end|>";
        };
    }
};

std::string run(ScriptedModel& model, const std::string& raw, TextCategory category = TextCategory::other,
                std::optional<std::string> lang = "en", TextStyle style = TextStyle::casual) {
    return kSandwich.run(raw, category, style, CleanupLevel::medium, lang, model.callback());
}

std::string deterministic(const std::string& raw, TextCategory category = TextCategory::other,
                          std::optional<std::string> lang = "en", TextStyle style = TextStyle::casual) {
    return kSandwich.runDeterministic(raw, category, style, CleanupLevel::medium, lang);
}

} // namespace

TEST(FullSandwich, FailingOrEmptyAnswersGiveTheDeterministicResult) {
    const std::string raw = "um so we need twenty one boxes by monday";
    for (std::optional<std::string> lang :
         {std::optional<std::string>("en"), std::optional<std::string>("sv"), std::optional<std::string>()}) {
        for (std::optional<std::string> answer :
             {std::optional<std::string>(), std::optional<std::string>(""),
              std::optional<std::string>("<think>x</think> ")}) {
            ScriptedModel model{{answer}};
            EXPECT_EQ(run(model, raw, TextCategory::other, lang),
                      deterministic(raw, TextCategory::other, lang));
            EXPECT_EQ(model.calls.size(), 1u);
        }
    }
    EXPECT_EQ(deterministic(raw), "So we need 21 boxes by Monday.");
}

TEST(FullSandwich, OneCallOnThePreProcessedText) {
    ScriptedModel model{{"So we need 21 boxes by Monday."}};
    EXPECT_EQ(run(model, "um so we need twenty one boxes by monday"), "So we need 21 boxes by Monday.");
    ASSERT_EQ(model.calls.size(), 1u);
    const std::string pre = kSandwich.pipeline.preProcess("um so we need twenty one boxes by monday",
                                                          TextCategory::other, true, "en");
    EXPECT_EQ(userText(model.calls[0].first), pre);
    EXPECT_EQ(model.calls[0].second, ContractV2::maxTokens(pre));

    // A blank transcript is no exception: it is pre-processed and the model asked once.
    ScriptedModel blank{{"Hello."}};
    EXPECT_EQ(run(blank, "   "), "Hello.");
    EXPECT_EQ(blank.calls.size(), 1u);
}

TEST(FullSandwich, RejectedAnswersAreTheFallbackAsIs) {
    struct Case {
        const char* raw;
        const char* answer;
        const char* lang;
    };
    const Case cases[] = {
        {"send twelve boxes", "Send 13 boxes.", "en"},             // number_fallback:13
        {"we need to ship it", "We don't need to ship it.", "en"}, // polarity_fallback
        {"tolv tusen kronor", "1500 kronor", "sv"},                // number_ml_fallback:1500
        {"print it", "```print it```", "en"},                      // fence_fallback
        {"jag tänkte att vi kunde träffas på torsdag efter lunch och gå igenom hela budgeten", "Okej.",
         "sv"}, // truncation_fallback
        {"quería preguntarte si podemos vernos el jueves después del almuerzo para revisar el presupuesto",
         "Vale.", "es"},
    };
    for (const auto& c : cases) {
        ScriptedModel model{{c.answer}};
        EXPECT_EQ(run(model, c.raw, TextCategory::other, c.lang),
                  deterministic(c.raw, TextCategory::other, c.lang))
            << c.raw;
    }
}

TEST(FullSandwich, AcceptedAnswersAreRepairedThenPostProcessed) {
    ScriptedModel model{{"i think the 21stst works"}};
    const auto& pipeline = kSandwich.pipeline;
    EXPECT_EQ(run(model, "i think the 21st works"),
              pipeline.postProcess("I think the 21st works", TextCategory::other, TextStyle::casual, "en"));
}

// A transcript or an answer in decomposed form ("a" + combining ring for "å") goes the road of its
// composed form: the same answer accepted, the same result.
TEST(FullSandwich, DecomposedTextAndAnswersReadAsComposed) {
    struct Case {
        const char* raw;
        const char* answer;
        const char* lang;
    };
    const Case cases[] = {
        {"två tusen kronor till Åsa", "2000 kronor till Åsa!", "sv"},
        {"veintitrés mil euros para José", "23.000 euros para José!", "es"},
        {"Grüße an fünfhundert Gäste", "Grüße an 500 Gäste!", "de"},
        {"we met at the café", "We met at the café!", "en"},
    };
    const auto nfd = [](const std::string& text) { return test::s(uni::decompose(test::u(text))); };
    for (const auto& c : cases) {
        ScriptedModel composed{{c.answer}}, decomposed{{nfd(c.answer)}}, mixed{{c.answer}};
        const std::string expected = run(composed, c.raw, TextCategory::other, c.lang);
        EXPECT_EQ(run(decomposed, nfd(c.raw), TextCategory::other, c.lang), expected) << c.raw;
        EXPECT_EQ(run(mixed, nfd(c.raw), TextCategory::other, c.lang), expected) << c.raw;
        EXPECT_EQ(userText(decomposed.calls.at(0).first), userText(composed.calls.at(0).first));
        EXPECT_EQ(expected.back(), '!') << "answer refused: " << expected;
    }
}

TEST(FullSandwich, CodeIsAlwaysFormal) {
    ScriptedModel model{{"ok"}};
    const std::string result = run(model, "ok", TextCategory::code, "en", TextStyle::veryCasual);
    EXPECT_NE(model.calls[0].first.find("style=formal"), std::string::npos);
    EXPECT_EQ(result, kSandwich.pipeline.postProcess("ok", TextCategory::code, TextStyle::formal, "en"));
}

TEST(FullSandwich, DetectsTheLanguageOnlyWhenNoneIsGiven) {
    const std::string raw = "Jag har tjugo tre katter och tre hundar hemma";
    ScriptedModel detected, given, english;
    EXPECT_EQ(run(detected, raw, TextCategory::other, std::nullopt),
              run(given, raw, TextCategory::other, "sv"));
    EXPECT_EQ(detected.calls[0].first, given.calls[0].first);
    run(english, raw, TextCategory::other, "en");
    EXPECT_NE(english.calls[0].first, given.calls[0].first);
}

TEST(FullSandwich, LongInputGoesInChunks) {
    ScriptedModel exact;
    run(exact, sentence(1800));
    EXPECT_EQ(exact.calls.size(), 1u);

    ScriptedModel longer;
    run(longer, sentence(1801));
    ASSERT_EQ(longer.calls.size(), 2u);
    for (const auto& [prompt, budget] : longer.calls)
        EXPECT_LE(ContractV2::wordCount(userText(prompt)), 1100);
}

TEST(FullSandwich, ChunkResultsInOrderWithPerChunkFallback) {
    const std::string raw = sentence(700, "a") + " " + sentence(700, "b") + " " + sentence(700, "c");
    for (auto category : {TextCategory::email, TextCategory::work}) {
        // The second chunk fails, the third answers nothing: each falls back on its own.
        ScriptedModel model{{"ECHO", std::nullopt, ""}};
        const std::string result = run(model, raw, category);
        ASSERT_EQ(model.calls.size(), 3u);
        const std::string separator = category == TextCategory::email ? "\n\n" : " ";
        const std::string first = kSandwich.pipeline.postProcess(
            "Echo " + kSandwich.pipeline.preProcess(sentence(700, "a"), category, true, "en"), category,
            TextStyle::casual, "en");
        // Compared as a whole, not printed: the texts run to thousands of words.
        EXPECT_TRUE(result == first + separator + deterministic(sentence(700, "b"), category) + separator +
                                  deterministic(sentence(700, "c"), category));
        EXPECT_EQ(result.substr(0, 8), "Echo a0 ");
    }
}

TEST(FullSandwich, ThinkBlockVariant) {
    auto runA = [](ScriptedModel& model, const std::string& raw) {
        return kSandwich.runModelA(raw, TextCategory::personal, TextStyle::casual, CleanupLevel::high, "en",
                                   model.callback());
    };
    ScriptedModel none;
    EXPECT_EQ(runA(none, " \n "), " \n ");
    EXPECT_TRUE(none.calls.empty());

    ScriptedModel single{{"<think>\n\n</think>\n\nPolished."}};
    EXPECT_EQ(runA(single, sentence(105)), "Polished.");
    ASSERT_EQ(single.calls.size(), 1u);
    EXPECT_EQ(single.calls[0].second, 512);

    ScriptedModel two{{"One.", "Two."}};
    EXPECT_EQ(runA(two, sentence(106)), "One. Two.");
    ASSERT_EQ(two.calls.size(), 2u);
    EXPECT_EQ(two.calls[0].second, 315);
    EXPECT_EQ(two.calls[1].second, 96);

    // A chunk that fails, answers nothing or runs away keeps its own text.
    const std::string raw = sentence(100, "a") + " " + sentence(100, "b") + " " + sentence(100, "c");
    ScriptedModel bad{{std::nullopt, "", "x x x x x x x x x x x x x x x x x x x x x x x x x x x x x x"}};
    EXPECT_EQ(runA(bad, raw), raw);
}

TEST(FullSandwich, DidFallBack) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{}, false},
        {{"bare_i", "ordinal_fix"}, false},
        {{"name_case:x->X", "duplicate_fallback"}, true},
        {{"polarity_fallback:need"}, true},
        {{"number_fallback:12"}, true},
        {{"number_ml_fallback:1500"}, true},
        {{"number_ml_fallback"}, false},
        {{"truncation_fallback", "email_space_repair"}, true},
        {{"currency_fallback"}, true},
        {{"fence_fallback"}, true},
        {{"fence_fallback:x"}, false},
    };
    for (const auto& [flags, fellBack] : cases)
        EXPECT_EQ(ServingSandwich::didFallBack(flags), fellBack);
}

TEST(FullSandwich, DeterministicRunIgnoresTheCleanupLevel) {
    const std::string raw = "um, the the report is due on the twenty first";
    for (auto level : {CleanupLevel::off, CleanupLevel::light, CleanupLevel::high})
        EXPECT_EQ(kSandwich.runDeterministic(raw, TextCategory::email, TextStyle::formal, level, "en"),
                  kSandwich.runDeterministic(raw, TextCategory::email, TextStyle::formal,
                                             CleanupLevel::medium, "en"));
}
