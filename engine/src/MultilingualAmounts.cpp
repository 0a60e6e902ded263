// Sums of money, decimals and percentages in the five languages, and the case of month names.
#include "MultilingualPasses.h"
#include "NumberWords.h"
#include "Unicode.h"

#include <charconv>
#include <map>
#include <string>

namespace quorvel::numwords {

namespace {

struct CurrencyRule {
    UnicodeString wordRe;
    UnicodeString sym;
    bool after; // symbol after the amount with one space, else directly in front of it
};

const std::map<UnicodeString, std::vector<CurrencyRule>>& currencyRules() {
    static const std::map<UnicodeString, std::vector<CurrencyRule>> m{
        {u"sv", {{u"kronor|kronan|kr", u"kr", true}}},
        {u"de", {{u"euros?|euro", u"€", true}}},
        {u"es", {{u"euros?", u"€", true}, {u"d[óo]lares?", u"$", false}}},
        {u"fr", {{u"euros?", u"€", true}}},
        {u"pt", {{u"reais|real", u"R$", false}, {u"euros?", u"€", true}}},
    };
    return m;
}

const std::map<UnicodeString, UnicodeString>& decimalWord() {
    static const std::map<UnicodeString, UnicodeString> m{
        {u"sv", u"komma"}, {u"de", u"komma"}, {u"es", u"coma"}, {u"fr", u"virgule"}, {u"pt", u"v[íi]rgula"}};
    return m;
}

// The word before (or after) [start, end) across spaces and tabs: its range, empty when there is none.
rx::Range wordBeside(const UnicodeString& text, int32_t start, int32_t end, bool before) {
    auto blank = [](UChar32 c) { return c == u' ' || c == u'\t'; };
    auto letter = [](UChar32 c) {
        return uni::isAlphabetic(c) || (U_MASK(u_charType(c)) & U_GC_M_MASK) != 0;
    };
    if (before) {
        int32_t i = start;
        while (i > 0 && blank(text.char32At(i - 1)))
            i = text.moveIndex32(i, -1);
        const int32_t wordEnd = i;
        while (i > 0 && letter(text.char32At(i - 1)))
            i = text.moveIndex32(i, -1);
        return {i, wordEnd};
    }
    int32_t i = end;
    while (i < text.length() && blank(text.char32At(i)))
        i += U16_LENGTH(text.char32At(i));
    const int32_t wordStart = i;
    while (i < text.length() && letter(text.char32At(i)))
        i += U16_LENGTH(text.char32At(i));
    return {wordStart, i};
}

// Is there a number, in digits or words, just before (or after) [start, end)?
bool numberBeside(const UnicodeString& text, int32_t start, int32_t end, bool before,
                  const UnicodeString& lang) {
    const rx::Range word = wordBeside(text, start, end, before);
    if (word.length() > 0)
        return tokenNumberValue(UnicodeString(text, word.start, word.length()), lang).has_value();
    const int32_t at = before ? word.end - 1 : word.start;
    return at >= 0 && at < text.length() && text[at] >= u'0' && text[at] <= u'9';
}

const std::map<UnicodeString, UnicodeString>& percentWord() {
    static const std::map<UnicodeString, UnicodeString> m{{u"sv", u"procent"},
                                                          {u"de", u"prozent"},
                                                          {u"es", u"por\\s+ciento"},
                                                          {u"fr", u"pour\\s*cent"},
                                                          {u"pt", u"por\\s+cento"}};
    return m;
}

const UnicodeString* lookup(const std::map<UnicodeString, UnicodeString>& table, const UnicodeString& lang) {
    const auto it = table.find(lang);
    return it == table.end() ? nullptr : &it->second;
}

std::optional<int64_t> groupValue(const MatchView& v, const char16_t* name, const UnicodeString& lang) {
    const auto g = v.group(name);
    if (!g) return std::nullopt;
    return tokenNumberValue(*g, lang);
}

std::optional<int64_t> parseDigits(const UnicodeString& digits) {
    const std::string s = uni::toUtf8(digits);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

} // namespace

UnicodeString decimalWordAlt(const UnicodeString& lang) {
    const UnicodeString* word = lookup(decimalWord(), lang);
    return word ? *word : UnicodeString();
}

std::optional<UnicodeString> writtenDecimal(const UnicodeString& a, const UnicodeString& b,
                                            const UnicodeString& lang) {
    const LangConfig* config = langConfig(lang);
    if (!config) return std::nullopt;
    auto whole = parseDigits(a);
    if (!whole) whole = tokenNumberValue(a, lang);
    auto pieces =
        uni::splitGraphemes(b, [](const UnicodeString& g) { return g == u" " || g == u"\t" || g == u"-"; });
    // A large scale word after the digits stays a word: "2,5 Millionen".
    UnicodeString scaleWord;
    if (pieces.size() > 1) {
        const auto it = config->million.find(foldWord(pieces.back()));
        if (it != config->million.end() && it->second >= 1000000) {
            scaleWord = u" " + pieces.back();
            pieces.pop_back();
        }
    }
    if (!whole || pieces.empty()) return std::nullopt;
    UnicodeString digits;
    for (const auto& piece : pieces) {
        const auto it = config->units.find(foldWord(piece));
        if (it == config->units.end() || it->second > 9) return std::nullopt;
        digits.append(uni::formatInt(it->second));
    }
    return uni::formatInt(*whole) + u"," + digits + scaleWord;
}

bool besideDecimalWord(const UnicodeString& text, int32_t start, int32_t end, const UnicodeString& lang) {
    const UnicodeString* word = lookup(decimalWord(), lang);
    if (!word) return false;
    const auto decimal = rx::Regex::compile(u"(?:" + *word + u")", rx::caseInsensitive);
    for (const bool before : {true, false}) {
        const rx::Range w = wordBeside(text, start, end, before);
        if (w.length() == 0 || !decimal || !decimal->matchesWhole(UnicodeString(text, w.start, w.length())))
            continue;
        if (numberBeside(text, w.start, w.end, before, lang)) return true;
    }
    return false;
}

UnicodeString applyCurrentcy(const UnicodeString& text, const UnicodeString& lang) {
    const auto rules = currencyRules().find(lang);
    const auto separator = sep(lang);
    if (rules == currencyRules().end() || !separator) return text;
    const UnicodeString n = runAlt(lang, false);
    UnicodeString out = text;
    for (const auto& rule : rules->second) {
        auto withSymbol = [&rule](const UnicodeString& amount) {
            return rule.after ? amount + u" " + rule.sym : rule.sym + amount;
        };
        // A decimal takes its money word whole ("zwei Komma fünf Euro" is 2,5 €); one the decimal pass
        // cannot write ("zwei Komma fünfzig") is left whole as spoken.
        out = replaceMatchesNear(
            out, u"\\b(?:" + rule.wordRe + u")\\b",
            u"\\b(?:(?<a>" + n + u"|\\d+)\\s+(?:" + decimalWordAlt(lang) + u")\\s+)?(?<n>" + n + u")\\s+(?:" +
                rule.wordRe + u")\\b",
            [&](const MatchView& v) {
                if (const auto a = v.group(u"a")) {
                    const auto decimal = writtenDecimal(*a, *v.group(u"n"), lang);
                    return decimal ? withSymbol(*decimal) : v.whole();
                }
                const rx::Range& range = v.match.groups[static_cast<size_t>(v.regex.groupNumber(u"n"))];
                if (besideDecimalWord(v.text, range.start, range.end, lang)) return v.whole();
                if (const auto value = groupValue(v, u"n", lang))
                    return withSymbol(thousands(*value, *separator));
                // Numbers said one after another: the money word goes with the last.
                if (const auto numbers = splitRunIntoNumbers(*v.group(u"n"), lang))
                    return numbers->head + withSymbol(thousands(numbers->last, *separator));
                return v.whole();
            });
        // Digits are joined only across thousands groups (three digits after a space or a dot), and
        // never start just after a digit and a mark: "Im Jahr 2023 50 Euro" is two numbers and
        // "1.5 Euro" a decimal, and joining them would multiply the sum.
        out = replaceMatches(
            out,
            u"\\b(?<![\\d][.,])((?:\\d{1,3}(?:[ .]\\d{3})+|\\d+)(?:,\\d+)?)\\s+(?:" + rule.wordRe + u")\\b",
            [&](const MatchView& v) {
                UnicodeString digits =
                    UnicodeString(v.text, v.match.groups[1].start, v.match.groups[1].length());
                digits.findAndReplace(u" ", u"").findAndReplace(u".", u"");
                const int32_t comma = digits.indexOf(u',');
                const auto whole = parseDigits(comma < 0 ? digits : UnicodeString(digits, 0, comma));
                if (!whole) return v.whole();
                UnicodeString amount = thousands(*whole, *separator);
                if (comma >= 0) amount.append(u',').append(UnicodeString(digits, comma + 1));
                return withSymbol(amount);
            });
    }
    return out;
}

UnicodeString applyDecimals(const UnicodeString& text, const UnicodeString& lang) {
    const UnicodeString* word = lookup(decimalWord(), lang);
    if (!word || !langConfig(lang)) return text;
    const UnicodeString n = runAlt(lang, false);
    return replaceMatchesNear(text, u"\\b" + *word + u"\\b",
                              u"\\b(?<a>" + n + u"|\\d+)\\s+" + *word + u"\\s+(?<b>" + n + u")\\b",
                              [&](const MatchView& v) {
                                  const auto decimal = writtenDecimal(*v.group(u"a"), *v.group(u"b"), lang);
                                  return decimal ? *decimal : v.whole();
                              });
}

UnicodeString applyPercent(const UnicodeString& text, const UnicodeString& lang) {
    const UnicodeString* word = lookup(percentWord(), lang);
    if (!word) return text;
    const UnicodeString n = runAlt(lang, false);
    const UnicodeString words =
        replaceMatchesNear(text, u"\\b(?:" + *word + u")\\b", u"\\b(?<n>" + n + u")\\s+" + *word + u"\\b",
                           [&](const MatchView& v) {
                               // The fraction of a decimal the decimal pass left as spoken stays so.
                               const rx::Range& range =
                                   v.match.groups[static_cast<size_t>(v.regex.groupNumber(u"n"))];
                               if (besideDecimalWord(v.text, range.start, range.end, lang)) return v.whole();
                               if (const auto value = groupValue(v, u"n", lang))
                                   return uni::formatInt(*value) + u" %";
                               if (const auto numbers = splitRunIntoNumbers(*v.group(u"n"), lang))
                                   return numbers->head + uni::formatInt(numbers->last) + u" %";
                               return v.whole();
                           });
    return replaceMatches(words, u"\\b(\\d+(?:[.,]\\d+)?)\\s+" + *word + u"\\b", [](const MatchView& v) {
        return UnicodeString(v.text, v.match.groups[1].start, v.match.groups[1].length()) + u" %";
    });
}

UnicodeString normalizeMonthCase(const UnicodeString& text, const UnicodeString& lang) {
    const UnicodeString months = monthAlt(lang);
    if (months.isEmpty()) return text;
    // Whole words only: a month inside a longer word ("Email", "Mais", "Mayor") is not a month.
    return replaceMatches(text, u"\\b(?:" + months + u")\\b", [&](const MatchView& v) {
        const UnicodeString word = v.whole();
        if (lang != u"de") return uni::lower(word);
        const auto bounds = uni::graphemeBoundaries(word);
        const int32_t firstEnd = bounds.size() > 1 ? bounds[1] : word.length();
        return uni::upper(UnicodeString(word, 0, firstEnd)) + uni::lower(UnicodeString(word, firstEnd));
    });
}

} // namespace quorvel::numwords
