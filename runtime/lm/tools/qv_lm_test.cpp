#include "QvLm.h"

#include <gtest/gtest.h>

#include <sstream>

#include "Fixtures.h"

using namespace quorvel;
using lm::test::fixture;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome qvLm(const std::vector<std::string>& args, const std::string& input = "") {
    std::ostringstream out, err;
    const int status = tools::runQvLm(args, input, out, err);
    return {status, out.str(), err.str()};
}

} // namespace

// Both tiers' tokenizers: MiniCPM5's prompts begin with <s> (id 0) as its chat template begins.
TEST(QvLm, EncodePrintsThePromptIdsOfBothTiers) {
    const std::string chat = "<|im_start|>user\nhi";
    EXPECT_EQ(qvLm({fixture("qwen35-q4"), "--encode", "--prompt", chat}).out,
              "301 117 115 101 114 10 104 105\n");
    EXPECT_EQ(qvLm({fixture("minicpm5-q4"), "--encode"}, chat).out, "0 300 120 118 104 117 13 107 108\n");
    EXPECT_EQ(qvLm({fixture("minicpm5-q4"), "--encode", "--prompt", "1234 hello world"}).out,
              "0 264 55 35 260 266 114 290\n");
}

// Both tiers generate; the text is the same with copy-aware drafts and without.
TEST(QvLm, GeneratesWithBothTiers) {
    const std::string prompt =
        "<|im_start|>user\nthe cafe the cafe<|im_end|>\n<|im_start|>assistant\nthe cafe";
    for (const char* model : {"qwen35-q4", "minicpm5-q4"}) {
        const Outcome drafted =
            qvLm({fixture(model), "--prompt", prompt, "--max-tokens", "12", "--threads", "2"});
        const Outcome plain = qvLm({fixture(model), "--max-tokens", "12", "--plain"}, prompt);
        ASSERT_EQ(drafted.status, 0) << model << ": " << drafted.err;
        ASSERT_EQ(plain.status, 0) << model << ": " << plain.err;
        EXPECT_EQ(drafted.out, plain.out) << model;
        EXPECT_NE(drafted.out, "\n") << model;
        EXPECT_NE(drafted.err.find("generated: 12 tokens"), std::string::npos) << drafted.err;
        EXPECT_NE(plain.err.find("drafts checked: 0"), std::string::npos) << plain.err;
    }
}

TEST(QvLm, WrongCommandLinesAndFoldersAreRefused) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"folder", "--max-tokens", "0"},
                                                 {"folder", "--threads"},
                                                 {"folder", "-x"}}) {
        const Outcome outcome = qvLm(args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find("usage: qv-lm"), std::string::npos);
    }
    const Outcome missing = qvLm({fixture("no-such-model"), "--prompt", "hi"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("config.json"), std::string::npos) << missing.err;
    EXPECT_EQ(qvLm({fixture("no-such-model"), "--encode", "--prompt", "hi"}).status, 1);
}
