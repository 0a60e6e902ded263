#include "SpokenNumberPhrase.h"

#include "EnglishNumberWords.h"
#include "NumberWords.h"
#include "Unicode.h"

#include <set>

namespace quorvel {

namespace {

using icu::UnicodeString;

enum class WordRole { none, connector, number };

// Ordinals, fractions and decades are left out: each names one thing said once ("one second").
const std::set<UnicodeString>& englishCardinals() {
    using enum english::NumberKind;
    static const std::set<UnicodeString> words = [] {
        std::set<UnicodeString> out;
        for (const auto& w : english::numberWords(english::ofKind({digit, unit, teen, tens, scale})))
            out.emplace(w.word.data(), static_cast<int32_t>(w.word.size()));
        return out;
    }();
    return words;
}

bool isDigits(const UnicodeString& word) {
    for (int32_t i = 0; i < word.length();) {
        const UChar32 c = word.char32At(i);
        if (!uni::isDecimalDigit(c)) return false;
        i += U16_LENGTH(c);
    }
    return !word.isEmpty();
}

WordRole roleOf(const UnicodeString& word) {
    if (isDigits(word)) return WordRole::number;
    const UnicodeString folded = numwords::foldWord(word);
    if (englishCardinals().count(folded)) return WordRole::number;
    if (folded == u"and") return WordRole::connector;
    for (const char16_t* code : {u"sv", u"de", u"es", u"fr", u"pt"}) {
        const UnicodeString lang(code);
        if (numwords::langConfig(lang)->connector.count(folded)) return WordRole::connector;
        if (numwords::expandTokens({word}, lang)) return WordRole::number;
    }
    return WordRole::none;
}

} // namespace

bool isSpokenNumberPhrase(const UnicodeString& phrase) {
    bool number = false;
    for (const UnicodeString& word : uni::whiteSpaceWords(phrase)) {
        const WordRole role = roleOf(word);
        if (role == WordRole::none) return false;
        number = number || role == WordRole::number;
    }
    return number;
}

} // namespace quorvel
