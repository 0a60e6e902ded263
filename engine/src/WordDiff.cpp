#include "quorvel/engine/WordDiff.h"

#include "Unicode.h"

#include <bit>
#include <unordered_map>

namespace quorvel {
namespace {

using uni::UnicodeString;

bool isSeparator(const UnicodeString& character) {
    // A character is a grapheme cluster, so CR LF arrives as one; it parts words as a line feed does.
    if (character.length() == 1) {
        const char16_t c = character.charAt(0);
        return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
    }
    return character.length() == 2 && character.charAt(0) == u'\r' && character.charAt(1) == u'\n';
}

std::vector<UnicodeString> wordsOf(std::string_view text) {
    // As written: a `same` word shows the old text's own spelling, normalised only for comparing.
    return uni::splitGraphemes(uni::decodeUtf8(text), isSeparator);
}

// Lengths of the longest common subsequences of every pair of suffixes, old[i..] and new[j..], kept as
// one bit per pair: the bit-parallel row recurrence (Crochemore et al.) over the reversed sequences,
// whose prefixes are the suffixes wanted. Row k describes the last k old words; its bit p is clear
// where the common length grows as the reversed new sequence takes its word p.
class SuffixCommonLengths {
public:
    // Ids: equal words have equal ids; a word of `older` absent from `newer` has a negative id.
    SuffixCommonLengths(const std::vector<int32_t>& older, const std::vector<int32_t>& newer, int32_t ids)
        : n_(older.size()), m_(newer.size()), width_((m_ + 63) / 64), rows_((n_ + 1) * width_, ~uint64_t{0}) {
        std::vector<uint64_t> masks(static_cast<size_t>(ids) * width_, 0);
        for (size_t j = 0; j < m_; ++j) {
            const size_t p = m_ - 1 - j;
            masks[static_cast<size_t>(newer[j]) * width_ + p / 64] |= uint64_t{1} << (p % 64);
        }
        for (size_t k = 1; k <= n_; ++k) {
            const uint64_t* previous = row(k - 1);
            uint64_t* current = &rows_[k * width_];
            const int32_t id = older[n_ - k];
            if (id < 0) {
                std::copy(previous, previous + width_, current);
                continue;
            }
            const uint64_t* mask = &masks[static_cast<size_t>(id) * width_];
            uint64_t carry = 0;
            for (size_t w = 0; w < width_; ++w) {
                const uint64_t v = previous[w];
                const uint64_t sum = v + (v & mask[w]);
                const uint64_t total = sum + carry;
                carry = (sum < v || total < sum) ? 1 : 0;
                current[w] = total | (v & ~mask[w]);
            }
        }
    }

    // The common length of old[i..] and new[j..].
    int64_t length(size_t i, size_t j) const {
        const uint64_t* r = row(n_ - i);
        const size_t bits = m_ - j;
        int64_t ones = 0;
        for (size_t w = 0; w < bits / 64; ++w)
            ones += std::popcount(r[w]);
        if (bits % 64 != 0) ones += std::popcount(r[bits / 64] & ((uint64_t{1} << (bits % 64)) - 1));
        return static_cast<int64_t>(bits) - ones;
    }

    // length(i, j) - length(i, j + 1): whether new[j] lengthens the common part of old[i..] and new[j..].
    int64_t step(size_t i, size_t j) const {
        const size_t p = m_ - 1 - j;
        return (row(n_ - i)[p / 64] >> (p % 64)) & 1 ? 0 : 1;
    }

private:
    const uint64_t* row(size_t k) const { return &rows_[k * width_]; }

    size_t n_, m_, width_;
    std::vector<uint64_t> rows_;
};

std::u16string keyOf(const UnicodeString& word) {
    const UnicodeString key = uni::canonicalKey(word);
    return std::u16string(key.getBuffer(), static_cast<size_t>(key.length()));
}

} // namespace

namespace WordDiff {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (const UnicodeString& word : wordsOf(text))
        out.push_back(uni::toUtf8(word));
    return out;
}

} // namespace WordDiff

std::optional<std::vector<DiffSeg>> wordDiff(std::string_view oldText, std::string_view newText) {
    const std::vector<UnicodeString> older = wordsOf(oldText), newer = wordsOf(newText);
    const size_t n = older.size(), m = newer.size();
    std::vector<DiffSeg> out;
    out.reserve(n + m);
    auto emit = [&out](const UnicodeString& word, DiffKind kind) {
        out.push_back({uni::toUtf8(word), kind});
    };
    auto leftovers = [&](size_t i, size_t j) {
        for (; i < n; ++i)
            emit(older[i], DiffKind::removed);
        for (; j < m; ++j)
            emit(newer[j], DiffKind::added);
    };
    if (n == 0 || m == 0) {
        leftovers(0, 0);
        return out;
    }
    if (n > WordDiff::maxWords || m > WordDiff::maxWords) return std::nullopt;

    // Words become ids, so that the table and the walk compare integers.
    std::unordered_map<std::u16string, int32_t> ids;
    std::vector<int32_t> newIds(m), oldIds(n);
    for (size_t j = 0; j < m; ++j)
        newIds[j] = ids.try_emplace(keyOf(newer[j]), static_cast<int32_t>(ids.size())).first->second;
    for (size_t i = 0; i < n; ++i) {
        const auto it = ids.find(keyOf(older[i]));
        oldIds[i] = it != ids.end() ? it->second : -1;
    }
    const SuffixCommonLengths lengths(oldIds, newIds, static_cast<int32_t>(ids.size()));

    // The walk reads the table at (i + 1, j) and (i, j + 1); both follow from the values it holds by
    // one bit each, except when i moves on, which costs one row count.
    size_t i = 0, j = 0;
    int64_t here = lengths.length(0, 0);
    int64_t below = lengths.length(1, 0);
    while (i < n && j < m) {
        if (oldIds[i] == newIds[j]) {
            emit(older[i], DiffKind::same);
            here = below - lengths.step(i + 1, j);
            ++i;
            ++j;
            if (i < n) below = lengths.length(i + 1, j);
        } else if (const int64_t right = here - lengths.step(i, j); below < right) {
            emit(newer[j], DiffKind::added);
            below -= lengths.step(i + 1, j);
            here = right;
            ++j;
        } else {
            emit(older[i], DiffKind::removed);
            here = below;
            ++i;
            if (i < n) below = lengths.length(i + 1, j);
        }
    }
    leftovers(i, j);
    return out;
}

} // namespace quorvel
