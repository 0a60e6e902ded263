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
        out = replaceMatchesNear(
            out, u"\\b(?:" + rule.wordRe + u")\\b", u"\\b(?<n>" + n + u")\\s+(?:" + rule.wordRe + u")\\b",
            [&](const MatchView& v) {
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
    const LangConfig* config = langConfig(lang);
    if (!word || !config) return text;
    const UnicodeString n = runAlt(lang, false);
    return replaceMatchesNear(text, u"\\b" + *word + u"\\b",
                              u"\\b(?<a>" + n + u")\\s+" + *word + u"\\s+(?<b>" + n + u")\\b",
                              [&](const MatchView& v) {
                                  const auto whole = groupValue(v, u"a", lang);
                                  const auto b = v.group(u"b");
                                  if (!whole || !b) return v.whole();
                                  const auto pieces = uni::splitGraphemes(*b, [](const UnicodeString& g) {
                                      return g == u" " || g == u"\t" || g == u"-";
                                  });
                                  if (pieces.empty()) return v.whole();
                                  UnicodeString digits;
                                  for (const auto& piece : pieces) {
                                      const auto it = config->units.find(foldWord(piece));
                                      if (it == config->units.end() || it->second > 9) return v.whole();
                                      digits.append(uni::formatInt(it->second));
                                  }
                                  return uni::formatInt(*whole) + u"," + digits;
                              });
}

UnicodeString applyPercent(const UnicodeString& text, const UnicodeString& lang) {
    const UnicodeString* word = lookup(percentWord(), lang);
    if (!word) return text;
    const UnicodeString n = runAlt(lang, false);
    const UnicodeString words =
        replaceMatchesNear(text, u"\\b(?:" + *word + u")\\b", u"\\b(?<n>" + n + u")\\s+" + *word + u"\\b",
                           [&](const MatchView& v) {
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
