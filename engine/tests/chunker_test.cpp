#include "quorvel/engine/Chunker.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quorvel;

namespace {

// `count` numbered words, each ending in `end` when given (so the sentence ends after each).
std::string words(int count, const std::string& prefix = "w", const std::string& end = "") {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + prefix + std::to_string(i) + end;
    return out;
}

std::vector<size_t> wordCounts(const std::vector<std::string>& chunks) {
    std::vector<size_t> counts;
    for (const auto& c : chunks) {
        std::istringstream in(c);
        counts.push_back(std::distance(std::istream_iterator<std::string>(in), {}));
    }
    return counts;
}

using Pieces = std::vector<std::string>;

} // namespace

TEST(Chunker, SentenceEnds) {
    const std::pair<std::string, Pieces> cases[] = {
        {"He said 'stop.' Then left.", {"He said 'stop.'", "Then left."}},
        {"He said \"stop.\" Then left.", {"He said \"stop.\"", "Then left."}},
        {"He said \xe2\x80\x9cstop.\xe2\x80\x9d Then left.",
         {"He said \xe2\x80\x9cstop.\xe2\x80\x9d Then left."}},
        {"Wait?! What", {"Wait?!", "What"}},
        {"It is 3.5 metres. Next", {"It is 3.5 metres.", "Next"}},
        {"Bring e.g. this", {"Bring e.g.", "this"}},
        {"(Really.) Yes", {"(Really.)", "Yes"}},
        {"One.\n\nTwo!\r\nThree", {"One.", "Two!", "Three"}},
        {"  ", {}},
        {"...", {"..."}},
    };
    for (const auto& [text, sentences] : cases)
        EXPECT_EQ(Chunker::splitSentences(text), sentences) << text;
}

TEST(Chunker, ClausesEndAtCommasFollowedBySpace) {
    EXPECT_EQ(Chunker::splitClauses("a 3,5 b, c,\nd ,  "), (Pieces{"a 3,5 b,", "c,", "d ,"}));
    EXPECT_EQ(Chunker::splitClauses("no commas"), (Pieces{"no commas"}));
}

TEST(Chunker, BlankTextHasNoChunks) {
    for (const char* text : {"", "   ", " \n \n ", "\r\n\t"})
        EXPECT_TRUE(Chunker::splitForModel(text, 10).empty());
}

TEST(Chunker, OneChunkCollapsesSpacing) {
    EXPECT_EQ(Chunker::splitForModel("First one.\nSecond  one.\n\nThird   one.", 1100),
              (Pieces{"First one. Second one. Third one."}));
}

TEST(Chunker, LimitBelowOneIsOne) {
    for (int64_t limit : {0, -5, 1})
        EXPECT_EQ(Chunker::splitForModel("a b. c", limit), (Pieces{"a", "b.", "c"}));
}

TEST(Chunker, LongSentenceWithoutCommasIsCutIntoWindows) {
    EXPECT_EQ(wordCounts(Chunker::splitForModel(words(2500), 1100)), (std::vector<size_t>{1100, 1100, 300}));
}

TEST(Chunker, LongSentenceIsCutAtClauses) {
    // Two clauses of 6 words under a limit of 8: the sentence is too long, each clause fits.
    const std::string sentence = words(6, "a") + ", " + words(6, "b") + " 3,5 end.";
    const auto chunks = Chunker::splitForModel(sentence, 8);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], words(6, "a") + ",");
    EXPECT_EQ(chunks[1], words(6, "b") + " 3,5 end.");
}

TEST(Chunker, PackingIsGreedyAndKeepsOrder) {
    // Units of 400, 800 and 300 words: 400 alone, then 800 + 300 fill the second chunk exactly.
    const std::string text = words(400, "a") + ". " + words(800, "b") + ". " + words(300, "c") + ".";
    EXPECT_EQ(wordCounts(Chunker::splitForModel(text, 1100)), (std::vector<size_t>{400, 1100}));
}

TEST(Chunker, EveryChunkRespectsTheLimit) {
    const std::string text = words(37, "x", ".") + " " + words(50, "y", ",") + " " + words(23);
    for (int64_t limit : {1, 2, 7, 10, 49, 200}) {
        size_t total = 0;
        for (size_t n : wordCounts(Chunker::splitForModel(text, limit))) {
            EXPECT_LE(static_cast<int64_t>(n), limit);
            total += n;
        }
        EXPECT_EQ(total, 110u) << limit;
    }
}
