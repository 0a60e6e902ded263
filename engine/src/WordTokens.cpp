#include "WordTokens.h"

#include "NumberFidelity.h"
#include "Regex.h"

#include "quorvel/engine/WordResources.h"

namespace quorvel {

using icu::UnicodeString;

std::vector<UnicodeString> wordTokens(const UnicodeString& text) {
    return NumberFidelityHelpers::findAll(u"[A-Za-z][A-Za-z'\u2019]*", text);
}

std::vector<UnicodeString> distinctWordTokens(const UnicodeString& text) {
    std::vector<UnicodeString> out;
    std::set<UnicodeString> seen;
    for (auto& w : wordTokens(text))
        if (seen.insert(w).second) out.push_back(std::move(w));
    return out;
}

std::set<UnicodeString> lowerWordSet(const UnicodeString& text) {
    std::set<UnicodeString> out;
    for (const auto& w : wordTokens(text))
        out.insert(uni::lower(w));
    return out;
}

UnicodeString replaceWholeWord(const UnicodeString& text, const UnicodeString& word,
                               const UnicodeString& replacement) {
    UnicodeString pattern(u"\\b");
    pattern.append(rx::escapePattern(word)).append(u"\\b");
    return rx::replace(text, pattern, rx::escapeTemplate(replacement));
}

namespace {

// Upper (lower) case: a single Uppercase (Lowercase) code point, or a cased character that
// upper-casing (lower-casing) leaves as it is. Cased: a single Cased code point, or a character that
// the opposite mapping changes.
bool inCase(const UnicodeString& c, bool upperCase) {
    if (c.isEmpty()) return false;
    const bool single = c.countChar32() == 1;
    const UChar32 first = c.char32At(0);
    if (single && (upperCase ? uni::isUppercase(first) : uni::isLowercase(first))) return true;
    const UnicodeString same = upperCase ? uni::upper(c) : uni::lower(c);
    const UnicodeString opposite = upperCase ? uni::lower(c) : uni::upper(c);
    return same == c && ((single && uni::isCased(first)) || opposite != c);
}

} // namespace

bool isUpperCaseCharacter(const UnicodeString& c) {
    return inCase(c, true);
}
bool isLowerCaseCharacter(const UnicodeString& c) {
    return inCase(c, false);
}

UnicodeString firstGrapheme(const UnicodeString& text) {
    const auto bounds = uni::graphemeBoundaries(text);
    return bounds.size() > 1 ? UnicodeString(text, 0, bounds[1]) : UnicodeString();
}

std::vector<UnicodeString> canonicalCharacters(const UnicodeString& text) {
    auto out = uni::graphemes(text);
    for (auto& c : out)
        c = uni::canonicalKey(c);
    return out;
}

const DictionaryWords& DictionaryWords::shared() {
    static const DictionaryWords instance;
    return instance;
}

bool DictionaryWords::contains(const UnicodeString& lowerWord) const {
    return WordResources::englishWords().contains(uni::toUtf8(lowerWord));
}

bool DictionaryWords::empty() const {
    return WordResources::englishWords().empty();
}

} // namespace quorvel
