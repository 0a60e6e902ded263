// What polish changed in a dictation, word by word: the longest common subsequence of the transcript's
// words and the polished text's, walked from the start, where a tie puts the removed word before the
// added one.
//
// Words are the pieces between spaces, tabs, line feeds and carriage returns (a CR LF pair included);
// everything else, punctuation too, belongs to a word. Two words are the same when they are
// canonically equivalent ("é" precomposed or as "e" + combining accent), case and punctuation count.
//
// The comparison keeps one bit per pair of words, and refuses texts past a size no dictation reaches,
// so a hand-edited history cannot make it take the memory or time of a huge table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class DiffKind { same, added, removed };

// One word of the result. A `same` word carries the old text's spelling.
struct DiffSeg {
    std::string text;
    DiffKind kind = DiffKind::same;

    friend bool operator==(const DiffSeg&, const DiffSeg&) = default;
};

namespace WordDiff {

// Words a text may have on each side for a comparison: 600 s of fast speech stays well below it.
inline constexpr std::size_t maxWords = 4000;

// The words of a UTF-8 text, in order, as written.
std::vector<std::string> words(std::string_view text);

} // namespace WordDiff

// The words of `oldText` and `newText` (UTF-8) merged into one sequence: shared words `same`, words only
// in the old text `removed`, words only in the new one `added`. When a side has no words the result is
// every old word removed, then every new word added. Nothing when both sides have words and either has
// more than WordDiff::maxWords.
std::optional<std::vector<DiffSeg>> wordDiff(std::string_view oldText, std::string_view newText);

} // namespace quorvel
