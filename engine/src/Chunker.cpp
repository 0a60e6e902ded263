#include "quorvel/engine/Chunker.h"

#include "Regex.h"
#include "Unicode.h"

#include <algorithm>

namespace quorvel::Chunker {

namespace {

using icu::UnicodeString;

// Pieces cut at every match of the pattern, trimmed, empty ones dropped. The match stays with the piece
// before it, or only its first character does when dropMatchTail is set. A pattern that does not
// compile, or a scan that gives up, leaves the whole text as the one piece.
std::vector<std::string> cutAfterMatches(const std::string& utf8, const UnicodeString& pattern,
                                         bool dropMatchTail) {
    const UnicodeString text = uni::fromUtf8(utf8);
    const auto regex = rx::Regex::compile(pattern);
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches)) return {utf8};
    std::vector<std::string> pieces;
    auto add = [&](int32_t from, int32_t to) {
        const UnicodeString piece = uni::trimWhiteSpace(UnicodeString(text, from, to - from));
        if (!piece.isEmpty()) pieces.push_back(uni::toUtf8(piece));
    };
    int32_t cut = 0;
    for (const auto& m : matches) {
        // A clause keeps its comma but not the white space after it; a sentence keeps its marks and
        // closing characters (the match ends there: the white space is only looked ahead at).
        const int32_t end = dropMatchTail ? m.whole().start + 1 : m.whole().end;
        add(cut, end);
        cut = m.whole().end;
    }
    if (cut < text.length()) add(cut, text.length());
    return pieces;
}

std::vector<UnicodeString> wordsOf(const std::string& utf8) {
    return uni::whiteSpaceWords(uni::fromUtf8(utf8));
}

std::string joinWords(std::vector<UnicodeString>::const_iterator begin,
                      std::vector<UnicodeString>::const_iterator end) {
    UnicodeString out;
    for (auto it = begin; it != end; ++it) {
        if (it != begin) out.append(u' ');
        out.append(*it);
    }
    return uni::toUtf8(out);
}

using Words = std::vector<UnicodeString>;

// Greedy packing: a unit that would overflow the chunk being built starts the next one; units are
// never divided, reordered or used to top up an earlier chunk.
std::vector<std::string> packUnits(const std::vector<Words>& units, int64_t safeMax) {
    std::vector<std::string> chunks;
    Words pending;
    auto flush = [&] {
        if (pending.empty()) return;
        chunks.push_back(joinWords(pending.begin(), pending.end()));
        pending.clear();
    };
    for (const auto& words : units) {
        if (words.empty()) continue;
        if (static_cast<int64_t>(pending.size() + words.size()) > safeMax) flush();
        pending.insert(pending.end(), words.begin(), words.end());
    }
    flush();
    return chunks;
}

} // namespace

std::vector<std::string> splitSentences(const std::string& text) {
    return cutAfterMatches(text, u"[.!?]+[\")'\\]]*(?=\\s|$)", false);
}

std::vector<std::string> splitClauses(const std::string& text) {
    return cutAfterMatches(text, u",\\s+", true);
}

std::vector<std::string> splitForModel(const std::string& text, int64_t maxWords) {
    if (uni::trimWhiteSpace(uni::fromUtf8(text)).isEmpty()) return {};
    const int64_t safeMax = std::max<int64_t>(1, maxWords);
    const auto tooLong = [&](const Words& words) { return static_cast<int64_t>(words.size()) > safeMax; };

    // Units are kept as their words: each piece is split into words once, for the limit and the packing.
    std::vector<Words> units;
    for (const auto& sentence : splitSentences(text)) {
        Words sentenceWords = wordsOf(sentence);
        if (!tooLong(sentenceWords)) {
            units.push_back(std::move(sentenceWords));
            continue;
        }
        for (const auto& clause : splitClauses(sentence)) {
            Words words = wordsOf(clause);
            if (!tooLong(words)) {
                units.push_back(std::move(words));
                continue;
            }
            // A clause still too long is cut into fixed windows; the last one holds the rest.
            const auto window = static_cast<size_t>(safeMax);
            for (auto at = words.begin(); at != words.end();) {
                const auto end =
                    at + static_cast<std::ptrdiff_t>(std::min(window, static_cast<size_t>(words.end() - at)));
                units.emplace_back(at, end);
                at = end;
            }
        }
    }
    return packUnits(units, safeMax);
}

} // namespace quorvel::Chunker
