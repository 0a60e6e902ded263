#include <gtest/gtest.h>

#include "Vocabulary.h"

namespace quorvel::asr {
namespace {

TEST(Vocabulary, PiecesToText) {
    const std::vector<std::string> vocab = {"<unk>", "\u2581the", "\u2581ca",        "t",  "<|en|>", "<pad>",
                                            ".",     "\u2581",    "\u2581caf\u00e9", "<|>"};
    struct Case {
        std::vector<int> ids;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{1, 2, 3}, "the cat"},
        {{1, 2, 3, 6}, "the cat."},
        {{0, 1, 4, 5, 2, 3}, "the cat"}, // control pieces are dropped
        {{7, 7, 1, 7}, "the"},           // trimmed at both ends, inner spaces kept
        {{1, 7, 2}, "the  ca"},
        {{8}, "caf\u00e9"},
        {{9}, "<|>"},         // too short to be a control piece
        {{-1, 42, 1}, "the"}, // ids outside the vocabulary are skipped
    };
    for (const auto& c : cases)
        EXPECT_EQ(piecesToText(vocab, c.ids), c.text);
    EXPECT_TRUE(startsWord("\u2581the"));
    EXPECT_FALSE(startsWord("t"));
}

} // namespace
} // namespace quorvel::asr
