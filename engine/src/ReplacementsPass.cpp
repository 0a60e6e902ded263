#include "quorvel/engine/ReplacementsPass.h"

#include "Unicode.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace quorvel {

namespace {

using icu::UnicodeString;

// Space-like: what a trigger may be padded or spaced with. Line breaks are not space-like, so a
// trigger holding one keeps it and never matches dictated text, whose white space is all ignored.
bool isSpaceLike(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isWordChar(const UnicodeString& ch) {
    const UChar32 c = uni::firstCodePoint(ch);
    return uni::isAlphabetic(c) || uni::isNumeric(c);
}

std::string canonicalUtf8(const std::string& text) {
    return uni::toUtf8(uni::canonicalKey(uni::fromUtf8(text)));
}

// The text with its white space removed and lower-cased, each character remembering where it
// stands in the text. Matching runs on a caseless, decomposed form of it, in which every code unit
// knows the character it came from.
struct CompactText {
    UnicodeString lowered;                          // the compact text itself
    UnicodeString searchable;                       // caseless, decomposed
    std::vector<int32_t> owner;                     // per unit of `searchable`: index into the spans below
    std::vector<std::pair<int32_t, int32_t>> spans; // per character: start and end in the text
};

UnicodeString searchForm(const UnicodeString& text) {
    return uni::decompose(uni::foldCase(text));
}

CompactText compact(const UnicodeString& text, const std::vector<int32_t>& bounds) {
    CompactText out;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const UnicodeString ch(text, bounds[i], bounds[i + 1] - bounds[i]);
        if (uni::isWhiteSpace(uni::firstCodePoint(ch))) continue;
        const UnicodeString lowered = uni::lower(ch);
        out.lowered.append(lowered);
        const UnicodeString form = searchForm(lowered);
        out.searchable.append(form);
        out.owner.insert(out.owner.end(), static_cast<size_t>(form.length()),
                         static_cast<int32_t>(out.spans.size()));
        out.spans.emplace_back(bounds[i], bounds[i + 1]);
    }
    return out;
}

// The text as every trigger searches it: its character bounds and its compact form. Built again only
// when a replacement changed the text, not once per entry.
struct Searchable {
    std::vector<int32_t> bounds;
    CompactText compact;

    explicit Searchable(const UnicodeString& text)
        : bounds(uni::graphemeBoundaries(text)), compact(quorvel::compact(text, bounds)) {}
};

UnicodeString replaceAll(const UnicodeString& trigger, const UnicodeString& expansion,
                         const UnicodeString& text, const Searchable& searchable) {
    UnicodeString key;
    for (const auto& piece : uni::splitGraphemes(uni::lower(trigger), [](const UnicodeString& ch) {
             return isSpaceLike(uni::firstCodePoint(ch));
         }))
        key.append(piece);
    if (key.isEmpty()) return text;

    const auto& bounds = searchable.bounds;
    const CompactText& c = searchable.compact;
    if (!uni::containsCanonical(c.lowered, key)) return text;

    // Characters of the text before and after a span, for the whole-word test.
    const auto charBefore = [&](int32_t pos) {
        const auto it = std::lower_bound(bounds.begin(), bounds.end(), pos);
        return it == bounds.begin() ? UnicodeString() : UnicodeString(text, *(it - 1), pos - *(it - 1));
    };
    const auto charAt = [&](int32_t pos) {
        const auto it = std::upper_bound(bounds.begin(), bounds.end(), pos);
        return it == bounds.end() ? UnicodeString() : UnicodeString(text, pos, *it - pos);
    };

    const UnicodeString needle = searchForm(key);
    const int32_t size = c.searchable.length();
    std::vector<std::pair<int32_t, int32_t>> accepted;
    for (int32_t from = 0; from < size;) {
        int32_t a = c.searchable.indexOf(needle, from);
        // An occurrence must cover whole characters of the text.
        while (a >= 0 && ((a > 0 && c.owner[a - 1] == c.owner[a]) ||
                          (a + needle.length() < size &&
                           c.owner[a + needle.length() - 1] == c.owner[a + needle.length()])))
            a = c.searchable.indexOf(needle, a + 1);
        if (a < 0) break;
        const int32_t b = a + needle.length();
        const int32_t origStart = c.spans[c.owner[a]].first;
        const int32_t origEnd = c.spans[c.owner[b - 1]].second;
        const UnicodeString before = charBefore(origStart), after = charAt(origEnd);
        if ((before.isEmpty() || !isWordChar(before)) && (after.isEmpty() || !isWordChar(after)))
            accepted.emplace_back(origStart, origEnd);
        from = b; // occurrences never overlap; a rejected one is skipped whole
    }
    if (accepted.empty()) return text;
    UnicodeString out(text);
    for (auto it = accepted.rbegin(); it != accepted.rend(); ++it)
        out.replace(it->first, it->second - it->first, expansion);
    return out;
}

} // namespace

bool operator==(const ReplacementEntry& a, const ReplacementEntry& b) {
    return a.enabled == b.enabled &&
           uni::canonicallyEqual(uni::fromUtf8(a.trigger), uni::fromUtf8(b.trigger)) &&
           uni::canonicallyEqual(uni::fromUtf8(a.expansion), uni::fromUtf8(b.expansion));
}

namespace ReplacementsPass {

std::string apply(std::string_view utf8, const std::vector<ReplacementEntry>& entries) {
    std::vector<std::pair<int64_t, const ReplacementEntry*>> chosen;
    for (const auto& e : entries) {
        if (!e.enabled) continue;
        const UnicodeString trigger = uni::fromUtf8(e.trigger);
        if (uni::trimCodePoints(trigger, isSpaceLike).isEmpty()) continue;
        chosen.emplace_back(uni::graphemeCount(trigger), &e);
    }
    if (chosen.empty()) return std::string(utf8);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });

    const UnicodeString original = uni::fromUtf8(utf8);
    UnicodeString result = original;
    std::optional<Searchable> searchable;
    for (const auto& [length, e] : chosen) {
        if (!searchable) searchable.emplace(result);
        UnicodeString next =
            replaceAll(uni::fromUtf8(e->trigger), uni::fromUtf8(e->expansion), result, *searchable);
        if (next != result) {
            result = std::move(next);
            searchable.reset();
        }
    }
    // Untouched text goes back byte for byte, even where it was not valid UTF-8.
    return result == original ? std::string(utf8) : uni::toUtf8(result);
}

} // namespace ReplacementsPass
} // namespace quorvel

std::size_t
std::hash<quorvel::ReplacementEntry>::operator()(const quorvel::ReplacementEntry& entry) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t h) {
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string>{}(quorvel::canonicalUtf8(entry.trigger)));
    mix(std::hash<std::string>{}(quorvel::canonicalUtf8(entry.expansion)));
    mix(std::hash<bool>{}(entry.enabled));
    return seed;
}
