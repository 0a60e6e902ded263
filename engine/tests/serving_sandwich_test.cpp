#include "quorvel/engine/ContractV2.h"
#include "quorvel/engine/ServingSandwich.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace quorvel;

namespace {

std::string words(int count, const std::string& last = "") {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " w" : "w") + std::to_string(i);
    return out + last;
}

// A model that answers with a fixed completion and records how it was called.
struct CannedModel {
    std::string completion;
    std::vector<std::pair<std::string, int64_t>> calls;

    ModelCallback callback() {
        return [this](const FramedPrompt& prompt, int64_t maxTokens) {
            calls.emplace_back(prompt.text, maxTokens);
            return completion;
        };
    }
};

const ServingSandwich kSandwich{QuorvelPipeline({"Quorvel"})};

} // namespace

TEST(AnswerCutting, KeepsTheFinalTextOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"<think>Plan.</think>\n\nHello there.", "Hello there."},
        {"<think>a</think>b<think>c</think> second", "second"}, // after the last close
        {"<think>unfinished", "<think>unfinished"},             // no close: kept whole
        {"Hi.<|im_end|>\n<|im_start|>user\nmore", "Hi."},
        {"Done<|endoftext|>", "Done"},
        {"a<|im_start|>b<|endoftext|>c<|im_end|>", "a"}, // the earliest marker wins
        {"</think>x<|im_end|></think>y", "y"},           // think cut comes first
        {" \n\t ", ""},
        {"<|im_end|>", ""},
        {"\xc2\xa0\xe2\x80\xa8 Hi \xe3\x80\x80\r\n", "Hi"}, // every White_Space code point
        {"Hi\xe2\x80\x8b", "Hi\xe2\x80\x8b"},               // zero-width space is not White_Space
        {"a \n b", "a \n b"},                               // nothing inside changes
        {"ok \xff", "ok \xef\xbf\xbd"},                     // ill-formed bytes become U+FFFD
    };
    for (const auto& [completion, cut] : cases)
        EXPECT_EQ(ServingSandwich::cutAnswer(completion), cut) << completion;
}

TEST(RunawayCheck, LengthBlowUpUnfinishedAnswersAndLoops) {
    struct Case {
        std::string input, output;
        bool degenerate;
    };
    const Case cases[] = {
        // 1. length blow-up: more than max(8, 2 × input words), from 3 input words on
        {words(3), words(9, "."), true},
        {words(3), words(8, "."), false},
        {words(5), words(11, "."), true},
        {words(5), words(10, "."), false},
        {words(2), words(30, "."), false}, // too short an input for tests 1 and 2
        // 2. a long answer that stops mid-sentence: at least trunc(1.6 × input words), from 8 on
        {words(10), words(15, " and"), true}, // 16 words ending in "and"
        {words(10), words(15, " and."), false},
        {words(10), words(14, " and"), false}, // 15 < 16
        {words(8), words(12, " x"), true},     // 13 ≥ trunc(12.8)
        {words(7), words(12, " x"), false},
        {words(10), words(15, " \"yes\""), false},
        {words(10), words(15, " (so)"), false},
        {words(10), words(15, " \xe2\x80\xa6"), false},               // horizontal ellipsis
        {words(10), words(15, " \xe2\x80\x9cyes\xe2\x80\x9d"), true}, // typographic quotes do not finish
        {words(10), words(15, " end]"), true},
        {words(10), words(15, " end.\xcc\x81"), true}, // "." carrying a mark is another character
        {words(10), words(15, " end.  \n"), false},    // trailing white space is ignored
        // 3. three copies of a group of one to four words, after lower-casing
        {"x", "ha ha ha", true},
        {"x", "Ha ha ha.", false}, // the last word is "ha."
        {"x", "I think I think I think so", true},
        {"x", "no no", false},
        {"x", "one two three four one two three four one two three four", true},
        {"x", "a b c d e a b c d e a b c d e", false}, // a group of five is not looked for
        {"x", "We WE we", true},
        {"x", "caf\xc3\xa9 cafe\xcc\x81 CAF\xc3\x89", true}, // canonical equivalents are equal
        {"x", "a b a b a c", false},
        {"x", "Hello there.", false},
        {"x", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServingSandwich::isDegenerate(c.input, c.output), c.degenerate)
            << c.input << " -> " << c.output;
}

TEST(RunawayCheck, CountsCrlfAndNoBreakSpaceOnlyOnTheOutputSide) {
    // Nine words joined by CRLF are one input word, too few for the length tests...
    std::string crlfJoined = "w0";
    for (int i = 1; i < 9; ++i)
        crlfJoined += "\r\nw" + std::to_string(i);
    EXPECT_EQ(ContractV2::wordCount(crlfJoined), 1);
    EXPECT_FALSE(ServingSandwich::isDegenerate(crlfJoined, crlfJoined + "."));
    // ...while on the output side they are nine words: a blow-up for three input words.
    EXPECT_TRUE(ServingSandwich::isDegenerate(words(3), crlfJoined + "."));
    EXPECT_TRUE(ServingSandwich::isDegenerate(words(3), "a\u00A0b c d e f g h i."));
}

TEST(PurePolish, FramesTheRawTextAndUsesTheBudget) {
    CannedModel model{"<think>Plan.</think>\n\nHello there."};
    EXPECT_EQ(kSandwich.runPure("hello there", TextCategory::code, TextStyle::excited, CleanupLevel::high,
                                "en", model.callback()),
              "Hello there.");
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].first, ContractV2::chatmlPrompt(TextCategory::code, TextStyle::formal,
                                                             CleanupLevel::high, "hello there")
                                        .text);
    EXPECT_EQ(model.calls[0].second, 512);

    std::string longRaw = " " + words(400) + " ";
    model.completion = longRaw;
    model.calls.clear();
    EXPECT_EQ(kSandwich.runPure(longRaw, TextCategory::work, TextStyle::casual, CleanupLevel::light,
                                std::nullopt, model.callback()),
              words(400));
    ASSERT_EQ(model.calls.size(), 1u);
    EXPECT_EQ(model.calls[0].second, 640);
    EXPECT_NE(model.calls[0].first.find("user\n" + longRaw + "<|im_end|>"), std::string::npos); // not trimmed
}

TEST(PurePolish, FallsBackToTheRawTextExactlyAsGiven) {
    const std::string raw = "  hello there world  ";
    struct Case {
        const char* name;
        ModelCallback generate;
    };
    const Case cases[] = {
        {"runtime error",
         [](const FramedPrompt&, int64_t) -> std::string { throw std::runtime_error("oom"); }},
        {"non-standard throw", [](const FramedPrompt&, int64_t) -> std::string { throw 42; }},
        {"no callback", ModelCallback{}},
        {"blank answer", [](const FramedPrompt&, int64_t) { return std::string(" \n\n "); }},
        {"only an end marker", [](const FramedPrompt&, int64_t) { return std::string("<|im_end|>"); }},
        {"only thinking", [](const FramedPrompt&, int64_t) { return std::string("<think>hmm</think>"); }},
        {"runaway length", [](const FramedPrompt&, int64_t) { return words(9, "."); }},
        {"loop", [](const FramedPrompt&, int64_t) { return std::string("Hello hello hello world."); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kSandwich.runPure(raw, TextCategory::other, TextStyle::casual, CleanupLevel::medium, "en",
                                    c.generate),
                  raw)
            << c.name;
}

TEST(PurePolish, LanguageAndPipelineDoNotChangeTheResult) {
    CannedModel model{"Hej där."};
    const ServingSandwich bare{QuorvelPipeline{}};
    for (const std::optional<std::string>& lang :
         {std::optional<std::string>{}, std::optional<std::string>("sv"), std::optional<std::string>("xx")}) {
        EXPECT_EQ(kSandwich.runPure("hej där", TextCategory::personal, TextStyle::casual, CleanupLevel::light,
                                    lang, model.callback()),
                  "Hej där.");
        EXPECT_EQ(bare.runPure("hej där", TextCategory::personal, TextStyle::casual, CleanupLevel::light,
                               lang, model.callback()),
                  "Hej där.");
    }
    for (const auto& call : model.calls)
        EXPECT_EQ(call, model.calls.front());
}
