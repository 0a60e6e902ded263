#include "quorvel/engine/StylePasses.h"

#include "StylePassesPrivate.h"

#include "Regex.h"

#include <array>
#include <set>

namespace quorvel::StylePasses {

using icu::UnicodeString;
using uni::fromUtf8;
using uni::toUtf8;

namespace {

const std::set<UnicodeString>& greetings() {
    static const std::set<UnicodeString> words = {u"hey", u"hi", u"yo", u"hello", u"sup"};
    return words;
}

// What the walk to a sentence's first letter passes over besides white space: quotes, brackets,
// list dashes and bullets. A sentence that begins with a number or a currency sign has no capital to
// give: "50 million dollars", not "50 Million dollars".
constexpr std::array<char16_t, 6> kLeadingSkips = {u'"', u'\'', u'(', u'-', u'\u2022', u'.'};
// Punctuation around a token that does not decide whether it is protected.
constexpr std::array<char16_t, 10> kTokenStrip = {u'.', u',', u'!', u'?', u';',
                                                  u':', u'(', u')', u'"', u'\''};

template <size_t N> bool isOneOf(const UnicodeString& character, const std::array<char16_t, N>& set) {
    if (character.length() != 1) return false;
    for (char16_t c : set)
        if (character[0] == c) return true;
    return false;
}

// The trimmed-emptiness test uses the platform's white-space-and-newlines set, not White_Space.
bool isBlankForStyle(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0 || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

bool isLetterCharacter(const UnicodeString& character) {
    return uni::isAlphabetic(uni::firstCodePoint(character));
}

UnicodeString capFirstAlpha(const UnicodeString& text) {
    const auto bounds = uni::graphemeBoundaries(text);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const UnicodeString character(text, bounds[i], bounds[i + 1] - bounds[i]);
        if (isLetterCharacter(character)) {
            UnicodeString out(text, 0, bounds[i]);
            out.append(uni::upper(character)).append(text, bounds[i + 1], text.length() - bounds[i + 1]);
            return out;
        }
        // Anything else ("[", "*", a curly quote, an emoji, a digit, "$") means there is no capital to give.
        if (!uni::isWhiteSpace(uni::firstCodePoint(character)) && !isOneOf(character, kLeadingSkips)) break;
    }
    return text;
}

bool isBulletLine(const UnicodeString& line) {
    for (const auto& character : uni::graphemes(line)) {
        if (character == u" " || character == u"\t") continue;
        return character == u"-" || character == u"\u2022";
    }
    return false;
}

std::vector<UnicodeString> splitAt(const UnicodeString& text, char16_t separator) {
    std::vector<UnicodeString> parts;
    int32_t start = 0;
    for (int32_t i = text.indexOf(separator); i >= 0; i = text.indexOf(separator, i + 1)) {
        parts.emplace_back(text, start, i - start);
        start = i + 1;
    }
    parts.emplace_back(text, start);
    return parts;
}

UnicodeString join(const std::vector<UnicodeString>& parts, char16_t separator) {
    UnicodeString out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

UnicodeString sentenceCaps(const UnicodeString& text) {
    // Abbreviations and clock times ("dr.", "5 pm.") end no sentence.
    const auto sentenceEnd = rx::Regex::compile(
        uR"((?<!\ba\.m)(?<!\bp\.m)(?<!\be\.g)(?<!\bi\.e)(?<!\betc)(?<!\bvs)(?<!\bMr)(?<!\bMrs)(?<!\bMs)(?<!\bDr)(?<![0-9] am)(?<![0-9]am)(?<![0-9] pm)(?<![0-9]pm)([.!?])(\s+|$))",
        rx::caseInsensitive);
    if (!sentenceEnd) return text;
    auto lines = splitAt(text, u'\n');
    std::vector<rx::Match> matches;
    for (auto& line : lines) {
        if (isBulletLine(line)) continue;
        if (!sentenceEnd->findAll(line, matches)) continue; // the matcher gave up: leave the line
        UnicodeString out;
        int32_t start = 0;
        for (const auto& m : matches) {
            out.append(capFirstAlpha(UnicodeString(line, start, m.whole().end - start)));
            start = m.whole().end;
        }
        out.append(capFirstAlpha(UnicodeString(line, start)));
        line = out;
    }
    return join(lines, u'\n');
}

UnicodeString trimTrailing(const UnicodeString& text) {
    return rx::replace(text, uR"(\s+$)", u"", 0);
}

UnicodeString ensureTerminal(const UnicodeString& text) {
    const UnicodeString t = trimTrailing(text);
    if (t.isEmpty()) return t;
    const UChar32 last = uni::firstCodePoint(uni::lastGrapheme(t));
    return uni::isAlphabetic(last) || uni::isNumeric(last) ? t + u"." : t;
}

UnicodeString dropGreetingComma(const UnicodeString& text) {
    const auto greeting = rx::Regex::compile(uR"(^(\s*)(\w+)(,)(\s+))", 0);
    if (!greeting) return text;
    const auto m = greeting->firstMatch(text);
    if (!m || greetings().count(uni::canonicalKey(uni::lower(rx::groupText(text, *m, 2)))) == 0) return text;
    UnicodeString out = rx::groupText(text, *m, 1);
    out.append(rx::groupText(text, *m, 2)).append(rx::groupText(text, *m, 4));
    return out.append(text, m->whole().end, text.length() - m->whole().end);
}

bool isProtected(const UnicodeString& token) {
    auto characters = uni::graphemes(token);
    size_t first = 0, last = characters.size();
    while (first < last && isOneOf(characters[first], kTokenStrip))
        ++first;
    while (last > first && isOneOf(characters[last - 1], kTokenStrip))
        --last;
    if (first == last) return false;
    UnicodeString core;
    for (size_t i = first; i < last; ++i)
        core.append(characters[i]);
    const size_t count = last - first;
    if (count >= 2 && uni::canonicallyEqual(core, uni::upper(core)) &&
        !uni::canonicallyEqual(core, uni::lower(core)))
        return true;
    if (count >= 2) {
        for (size_t i = first + 1; i < last; ++i)
            if (uni::isUpperCaseCharacter(characters[i])) return true;
    }
    return uni::containsCanonical(core, u"@") || uni::containsCanonical(core, u"://") ||
           core.startsWith(u"www.");
}

UnicodeString lowercaseNoCaps(const UnicodeString& text) {
    auto lines = splitAt(text, u'\n');
    for (auto& line : lines) {
        auto tokens = splitAt(line, u' ');
        for (auto& token : tokens)
            if (!isProtected(token)) token = uni::lower(token);
        line = join(tokens, u' ');
    }
    return join(lines, u'\n');
}

UnicodeString exciteFinal(const UnicodeString& text) {
    const UnicodeString t = trimTrailing(text);
    if (t.isEmpty()) return t;
    const UnicodeString last = uni::lastGrapheme(t);
    if (last == u"!") return rx::replace(t, u"!+$", u"!", 0);
    if (last == u".") return UnicodeString(t, 0, t.length() - last.length()) + u"!";
    if (last == u"?") return t;
    return t + u"!";
}

} // namespace

std::string applyStyle(const std::string& text, TextCategory category, TextStyle style) {
    UnicodeString t = fromUtf8(text);
    if (uni::trimCodePoints(t, isBlankForStyle).isEmpty()) return text;
    if (category == TextCategory::code) return text;
    switch (style) {
    case TextStyle::formal:
        t = ensureTerminal(sentenceCaps(t));
        break;
    case TextStyle::casual:
        t = ensureTerminal(dropGreetingComma(sentenceCaps(t)));
        break;
    case TextStyle::veryCasual:
        t = lowercaseNoCaps(ensureTerminal(dropGreetingComma(t)));
        break;
    case TextStyle::excited:
        t = exciteFinal(dropGreetingComma(sentenceCaps(t)));
        break;
    }
    return toUtf8(t);
}

bool isProtectedToken(const std::string& token) {
    return isProtected(fromUtf8(token));
}

} // namespace quorvel::StylePasses
