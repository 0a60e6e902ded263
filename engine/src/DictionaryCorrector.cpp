#include "quorvel/engine/DictionaryCorrector.h"

#include "quorvel/engine/WordResources.h"

#include "DoubleMetaphone.h"
#include "Unicode.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace quorvel::DictionaryCorrector {

namespace {

using icu::UnicodeString;

// Accented letters that dictation gets wrong most often fold to their plain letters, so that
// "cafe" finds "Café". Only these: a wider fold would merge words that the languages keep apart.
const std::map<UnicodeString, UnicodeString>& foldTable() {
    static const auto table = [] {
        std::map<UnicodeString, UnicodeString> t;
        const std::pair<const char*, const char*> rows[] = {
            {"a", "åäáàâãÅÄ"}, {"e", "éèêëÉ"}, {"i", "íìîï"}, {"o", "öóòôõøÖØ"}, {"u", "úùûüÜ"}, {"n", "ñÑ"},
            {"c", "ç"},        {"s", "ß"},     {"y", "ýÿ"},   {"oe", "œ"},       {"ae", "æ"},
        };
        for (const auto& [replacement, chars] : rows) {
            const UnicodeString all = uni::fromUtf8(chars);
            for (int32_t i = 0; i < all.length();) {
                const UChar32 c = all.char32At(i);
                t.emplace(UnicodeString(c), uni::fromUtf8(replacement));
                i += U16_LENGTH(c);
            }
        }
        return t;
    }();
    return table;
}

UnicodeString fold(const UnicodeString& text) {
    const auto& table = foldTable();
    UnicodeString out;
    for (const auto& ch : uni::graphemes(text)) {
        const auto row = table.find(uni::canonicalKey(ch));
        out.append(row == table.end() ? ch : row->second);
    }
    return uni::lower(out);
}

UnicodeString withoutSpaces(UnicodeString text) {
    return text.findAndReplace(UnicodeString(u' '), UnicodeString());
}

std::string key(const UnicodeString& text) {
    return uni::toUtf8(uni::canonicalKey(text));
}

bool isWordChar(const UnicodeString& ch) {
    const UChar32 c = uni::firstCodePoint(ch);
    return uni::isAlphabetic(c) || uni::isNumeric(c);
}

bool hasNumber(const UnicodeString& text) {
    for (const auto& ch : uni::graphemes(text))
        if (uni::isNumeric(uni::firstCodePoint(ch))) return true;
    return false;
}

std::u32string codePoints(const UnicodeString& text) {
    std::u32string out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

struct TokenSpan {
    int32_t start; // UTF-16 offsets into the text
    int32_t end;
};

// Words: runs of letters and numbers, joined across single apostrophes and hyphens ("don't",
// "mother-in-law"); "3.5" is two words.
std::vector<TokenSpan> tokenize(const UnicodeString& text) {
    const auto bounds = uni::graphemeBoundaries(text);
    const size_t n = bounds.size() - 1;
    std::vector<bool> word(n), joiner(n);
    for (size_t i = 0; i < n; ++i) {
        const UnicodeString ch(text, bounds[i], bounds[i + 1] - bounds[i]);
        word[i] = isWordChar(ch);
        joiner[i] = ch == UnicodeString(u'\'') || ch == UnicodeString(u'\u2019') || ch == UnicodeString(u'-');
    }
    std::vector<TokenSpan> tokens;
    size_t i = 0;
    while (true) {
        while (i < n && !word[i])
            ++i;
        if (i >= n) break;
        const size_t start = i;
        while (i < n && word[i])
            ++i;
        while (i + 1 < n && joiner[i] && word[i + 1]) {
            ++i;
            while (i < n && word[i])
                ++i;
        }
        tokens.push_back({bounds[start], bounds[i]});
    }
    return tokens;
}

// Sentence ends keep a group from spanning two sentences. A CR LF is one character but a line
// break all the same.
bool hasSentenceBreak(const UnicodeString& between) {
    for (const auto& ch : uni::graphemes(between)) {
        if (ch == UnicodeString(u'.') || ch == UnicodeString(u'!') || ch == UnicodeString(u'?') ||
            ch == UnicodeString(u'\n') || ch == UnicodeString(u"\r\n"))
            return true;
    }
    return false;
}

std::vector<std::string> mpCodes(const UnicodeString& text) {
    const auto codes = DoubleMetaphone::encode(uni::toUtf8(text), 32);
    std::vector<std::string> out;
    if (!codes.primary.empty()) out.push_back(codes.primary);
    if (!codes.secondary.empty() && codes.secondary != codes.primary) out.push_back(codes.secondary);
    return out;
}

template <typename Seq> size_t levenshteinInt(const Seq& a, const Seq& b) {
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

double levenshteinNorm(const std::u32string& a, const std::u32string& b) {
    const size_t longer = std::max(a.size(), b.size());
    if (longer == 0) return 0.0;
    return static_cast<double>(levenshteinInt(a, b)) / static_cast<double>(longer);
}

double phonDist(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty()) return 1.0;
    double best = 1.0;
    for (const auto& x : a) {
        for (const auto& y : b) {
            const size_t longer = std::max(x.size(), y.size());
            if (longer == 0) continue;
            best = std::min(best, static_cast<double>(levenshteinInt(x, y)) / static_cast<double>(longer));
        }
    }
    return best;
}

// One written form of an entry, with everything the two passes compare.
struct Surface {
    UnicodeString foldedNoSpace;
    std::u32string foldedPoints;
    int64_t characters;
    bool numeric;
    std::vector<std::string> codes;
    size_t nWords;
};

struct PreparedEntry {
    UnicodeString canonical;
    std::vector<Surface> surfaces;
};

bool isSpaceOrTab(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

std::vector<PreparedEntry> normalizeVocab(const std::vector<VocabEntry>& vocab) {
    std::vector<PreparedEntry> out;
    for (const auto& entry : vocab) {
        const UnicodeString term = uni::fromUtf8(entry.term);
        PreparedEntry prepared{uni::trimCodePoints(term, isSpaceOrTab), {}};
        if (prepared.canonical.isEmpty()) continue;
        std::vector<UnicodeString> forms{term};
        for (const auto& alias : entry.aliases)
            forms.push_back(uni::fromUtf8(alias));
        for (const auto& form : forms) {
            if (form.isEmpty()) continue;
            Surface s;
            s.foldedNoSpace = withoutSpaces(fold(form));
            s.foldedPoints = codePoints(s.foldedNoSpace);
            s.characters = uni::graphemeCount(s.foldedNoSpace);
            s.numeric = hasNumber(s.foldedNoSpace);
            s.codes = mpCodes(form);
            s.nWords = uni::splitGraphemes(form, [](const UnicodeString& ch) {
                           return ch == UnicodeString(u' ');
                       }).size();
            prepared.surfaces.push_back(std::move(s));
        }
        if (!prepared.surfaces.empty()) out.push_back(std::move(prepared));
    }
    return out;
}

constexpr double fuzzyThreshold = 0.30;
constexpr double maxLengthDifference = 0.4;
constexpr int64_t phoneticMinCharacters = 6;

double fuzzyDistance(const UnicodeString& key, const std::u32string& keyPoints, int64_t keyCharacters,
                     bool keyNumeric, const std::vector<std::string>& keyCodes, const Surface& surface) {
    if (key.isEmpty() || surface.foldedNoSpace.isEmpty() || keyNumeric != surface.numeric) return 1.0;
    const auto longer = static_cast<double>(std::max(keyCharacters, surface.characters));
    if (static_cast<double>(std::llabs(keyCharacters - surface.characters)) / longer > maxLengthDifference)
        return 1.0;
    double d = levenshteinNorm(keyPoints, surface.foldedPoints);
    if (keyCharacters >= phoneticMinCharacters && surface.characters >= phoneticMinCharacters) {
        const double blended = 0.5 * d + 0.5 * phonDist(keyCodes, surface.codes);
        d = std::min(d, blended);
    }
    return d;
}

// An ordinary word of the lists is left alone by the fuzzy pass, with or without a possessive 's.
bool isProtected(const UnicodeString& word) {
    const UnicodeString f = fold(word);
    const auto& words = WordResources::protectionUnion();
    if (f.endsWith(UnicodeString(u"'s")) || f.endsWith(UnicodeString(u"\u2019s"))) {
        if (words.contains(uni::toUtf8(UnicodeString(f, 0, f.length() - 2)))) return true;
    }
    return words.contains(uni::toUtf8(f));
}

} // namespace

std::string applyVocab(std::string_view utf8, const std::vector<VocabEntry>& vocab) {
    if (utf8.empty() || vocab.empty()) return std::string(utf8);
    const auto entries = normalizeVocab(vocab);
    if (entries.empty()) return std::string(utf8);
    const UnicodeString text = uni::fromUtf8(utf8);
    const auto tokens = tokenize(text);
    if (tokens.empty()) return std::string(utf8);
    const auto tokenText = [&](size_t first, size_t last) {
        return UnicodeString(text, tokens[first].start, tokens[last].end - tokens[first].start);
    };

    size_t window = 3;
    for (const auto& e : entries)
        for (const auto& s : e.surfaces)
            window = std::max(window, s.nWords);
    window = std::min(window, tokens.size());

    std::unordered_map<std::string, UnicodeString> exact;
    std::unordered_set<int64_t> exactLengths;
    for (const auto& e : entries) {
        for (const auto& s : e.surfaces) {
            exact.emplace(key(s.foldedNoSpace), e.canonical);
            exactLengths.insert(uni::decompose(s.foldedNoSpace).length());
        }
    }
    // Canonically equivalent texts decompose to the same length, and the decomposed length of a
    // group's key adds up character by character. A group whose length no exact key has cannot
    // match, so it is passed over without being folded: otherwise one long multi-word term makes
    // every position of a long text fold groups of that many words (minutes for a page).
    const auto bounds = uni::graphemeBoundaries(text);
    std::vector<int64_t> keyLengthBefore(bounds.size(), 0);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const UnicodeString ch(text, bounds[i], bounds[i + 1] - bounds[i]);
        keyLengthBefore[i + 1] = keyLengthBefore[i] + uni::decompose(withoutSpaces(fold(ch))).length();
    }
    const auto keyLengthAt = [&](int32_t offset) {
        return keyLengthBefore[static_cast<size_t>(std::lower_bound(bounds.begin(), bounds.end(), offset) -
                                                   bounds.begin())];
    };
    const auto mayMatchExactly = [&](size_t first, size_t last) {
        return exactLengths.count(keyLengthAt(tokens[last].end) - keyLengthAt(tokens[first].start)) > 0;
    };

    std::vector<bool> consumed(tokens.size(), false);
    std::map<size_t, std::pair<int32_t, UnicodeString>> replacements; // first token -> (end, canonical)
    const auto commit = [&](size_t start, size_t length, const UnicodeString& canonical) {
        for (size_t i = start; i < start + length; ++i)
            consumed[i] = true;
        replacements[start] = {tokens[start + length - 1].end, canonical};
    };

    for (size_t q = 0; q < tokens.size(); ++q) {
        for (size_t length = std::min(window, tokens.size() - q); length >= 1; --length) {
            if (!mayMatchExactly(q, q + length - 1)) continue;
            bool usable = true;
            for (size_t i = q; i < q + length && usable; ++i)
                usable = !consumed[i];
            for (size_t i = q; i + 1 < q + length && usable; ++i) {
                usable = !hasSentenceBreak(
                    UnicodeString(text, tokens[i].end, tokens[i + 1].start - tokens[i].end));
            }
            if (!usable) continue;
            const UnicodeString group = tokenText(q, q + length - 1);
            const auto hit = exact.find(key(withoutSpaces(fold(group))));
            if (hit == exact.end()) continue;
            if (uni::canonicallyEqual(group, hit->second)) {
                for (size_t i = q; i < q + length; ++i)
                    consumed[i] = true;
            } else {
                commit(q, length, hit->second);
            }
            break;
        }
    }

    for (size_t r = 0; r < tokens.size(); ++r) {
        if (consumed[r]) continue;
        const UnicodeString word = tokenText(r, r);
        const UnicodeString k = withoutSpaces(fold(word));
        const auto points = codePoints(k);
        const int64_t characters = uni::graphemeCount(k);
        const bool numeric = hasNumber(k);
        const auto codes = mpCodes(word);
        double best = fuzzyThreshold;
        const UnicodeString* candidate = nullptr;
        for (const auto& e : entries) {
            for (const auto& s : e.surfaces) {
                const double d = fuzzyDistance(k, points, characters, numeric, codes, s);
                if (d < best) {
                    best = d;
                    candidate = &e.canonical;
                }
            }
        }
        if (candidate && !isProtected(word)) commit(r, 1, *candidate);
    }

    if (replacements.empty()) return std::string(utf8);
    UnicodeString out;
    int32_t cursor = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto record = replacements.find(i);
        if (record == replacements.end()) continue;
        out.append(text, cursor, tokens[i].start - cursor).append(record->second.second);
        cursor = record->second.first;
        while (i + 1 < tokens.size() && tokens[i + 1].start < cursor)
            ++i;
    }
    out.append(text, cursor, text.length() - cursor);
    return uni::toUtf8(out);
}

std::string correct(std::string_view text, const std::vector<std::string>& vocabulary) {
    if (vocabulary.empty()) return std::string(text);
    std::vector<VocabEntry> vocab;
    vocab.reserve(vocabulary.size());
    for (const auto& term : vocabulary)
        vocab.emplace_back(term);
    return applyVocab(text, vocab);
}

} // namespace quorvel::DictionaryCorrector
