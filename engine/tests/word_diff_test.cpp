// The word diff of a transcript against its polished text: the words, the segments and their order
// (ties put the removed word first), canonical equivalence, the size bound, and the bit-parallel table
// against a plain table of lengths.
#include "quorvel/engine/WordDiff.h"

#include <gtest/gtest.h>

#include <random>

namespace quorvel {
namespace {

// Segments as one line: "=same -removed +added".
std::string dump(const std::vector<DiffSeg>& segments) {
    std::string out;
    for (const DiffSeg& s : segments) {
        if (!out.empty()) out += ' ';
        out += s.kind == DiffKind::same ? '=' : s.kind == DiffKind::removed ? '-' : '+';
        out += s.text;
    }
    return out;
}

std::string dump(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words)
        out += '[' + w + ']';
    return out;
}

struct WordsCase {
    const char* text;
    const char* words;
};

TEST(WordDiffTest, WordsArePiecesBetweenSpacesTabsAndLineBreaks) {
    const WordsCase cases[] = {
        {"", ""},
        {"   ", ""},
        {"one", "[one]"},
        {"  two  words ", "[two][words]"},
        {"a\tb\nc\rd", "[a][b][c][d]"},
        {"a\r\nb", "[a][b]"}, // CR LF is one character, and a line break
        {"Well, hi.", "[Well,][hi.]"},
        {"a\u00a0b", "[a\u00a0b]"},                 // no-break space joins
        {"a \u0301b", "[a \u0301b]"},               // a space carrying a mark is no separator
        {"caf\u0065\u0301 ok", "[cafe\u0301][ok]"}, // kept as written
    };
    for (const auto& c : cases)
        EXPECT_EQ(dump(WordDiff::words(c.text)), c.words) << '"' << c.text << '"';
}

struct DiffCase {
    const char* old;
    const char* now;
    const char* segments;
};

TEST(WordDiffTest, SegmentsInOrder) {
    const DiffCase cases[] = {
        {"a b c", "a c", "=a -b =c"},
        {"x", "y", "-x +y"},          // a tie at the start goes to removed
        {"a c", "b a c", "+b =a =c"}, // [1][0] = 1 is less than [0][1] = 2
        {"the cat", "cat the", "-the =cat +the"},
        {"um so I think we should go", "So I think we should go.",
         "-um -so +So =I =think =we =should -go +go."},
        {"", "a b", "+a +b"},
        {"a b", "", "-a -b"},
        {"", "", ""},
        {"a  b\nc", "a b c", "=a =b =c"},                    // white space alone is no change
        {"Send it", "send it", "-Send +send =it"},           // case counts
        {"caf\u00e9 ok", "cafe\u0301 ok", "=caf\u00e9 =ok"}, // canonically equal; the old spelling shows
        {"a a", "a", "=a -a"},
        {"a", "a a", "=a +a"},
        {"a b a", "b a b", "-a =b =a +b"},
    };
    for (const auto& c : cases) {
        const auto result = wordDiff(c.old, c.now);
        ASSERT_TRUE(result) << c.old;
        EXPECT_EQ(dump(*result), c.segments) << '"' << c.old << "\" -> \"" << c.now << '"';
    }
}

std::string wordsText(std::size_t count, const char* word) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += std::string(i ? " " : "") + word + std::to_string(i % 7);
    return out;
}

TEST(WordDiffTest, TextsPastTheBoundAreNotCompared) {
    const std::size_t max = WordDiff::maxWords;
    EXPECT_TRUE(wordDiff(wordsText(max, "w"), wordsText(max, "v")));
    EXPECT_FALSE(wordDiff(wordsText(max + 1, "w"), wordsText(3, "w")));
    EXPECT_FALSE(wordDiff(wordsText(3, "w"), wordsText(max + 1, "w")));
    // A side without words needs no table: the other side is listed whatever its length.
    const auto removedAll = wordDiff(wordsText(max + 1, "w"), "");
    ASSERT_TRUE(removedAll);
    EXPECT_EQ(removedAll->size(), max + 1);
}

// The comparison as a plain table of lengths, filled from the end, and the same walk.
std::vector<DiffSeg> naiveDiff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<int64_t>> t(n + 1, std::vector<int64_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    std::vector<DiffSeg> out;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j])
            out.push_back({a[i++], DiffKind::same}), ++j;
        else if (t[i + 1][j] < t[i][j + 1])
            out.push_back({b[j++], DiffKind::added});
        else
            out.push_back({a[i++], DiffKind::removed});
    }
    for (; i < n; ++i)
        out.push_back({a[i], DiffKind::removed});
    for (; j < m; ++j)
        out.push_back({b[j], DiffKind::added});
    return out;
}

TEST(WordDiffTest, AgreesWithAPlainTableOnRandomTexts) {
    std::mt19937 random(41);
    // Lengths around the 64-word boundaries of the bit rows; few distinct words, so many ties.
    for (int round = 0; round < 600; ++round) {
        const int alphabet = 2 + int(random() % 5);
        const std::size_t lengths[] = {0, 1, 2, 5, 63, 64, 65, 127, 130};
        std::vector<std::string> a(lengths[random() % 9] + random() % 3),
            b(lengths[random() % 9] + random() % 3);
        std::string at, bt;
        for (auto& w : a)
            at += (w = std::string(1, char('a' + random() % alphabet))) + ' ';
        for (auto& w : b)
            bt += (w = std::string(1, char('a' + random() % alphabet))) + ' ';
        const auto fast = wordDiff(at, bt);
        ASSERT_TRUE(fast);
        ASSERT_EQ(dump(*fast), dump(naiveDiff(a, b))) << '"' << at << "\" -> \"" << bt << '"';
    }
}

} // namespace
} // namespace quorvel
