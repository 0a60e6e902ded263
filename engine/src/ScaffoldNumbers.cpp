// English number words to digits, and the written form of money, clock hours and units.
#include "quorvel/engine/ScaffoldPasses.h"

#include "EnglishNumberWords.h"
#include "ScaffoldPassesPrivate.h"

#include <limits>

namespace quorvel::ScaffoldPasses {

namespace {

using IntTable = std::map<UnicodeString, int64_t>;
using TextTable = std::map<UnicodeString, UnicodeString>;

using english::NumberKind;
using english::NumberWord;
using english::ofKind;

// Tables and patterns come from the one lexicon of English number words; each is built once on first
// use (function-local statics are initialised thread-safely) and read-only after.
IntTable intTable(const english::NumberWordFilter& keep) {
    IntTable table;
    for (const auto& w : english::numberWords(keep))
        table.emplace(UnicodeString(w.word.data(), static_cast<int32_t>(w.word.size())), w.value);
    return table;
}

TextTable textTable(const english::NumberWordFilter& keep, const UnicodeString& suffix = {}) {
    TextTable table;
    for (const auto& w : english::numberWords(keep))
        table.emplace(UnicodeString(w.word.data(), static_cast<int32_t>(w.word.size())),
                      uni::formatInt(w.value) + suffix);
    return table;
}

// "hundred" and "thousand": these passes write no millions.
bool passScale(const NumberWord& w) {
    return w.kind == NumberKind::scale && w.value <= 1000;
}

// The words one to nine, and the digit words ("zero", "oh" and one to nine).
bool isOne(const NumberWord& w) {
    return w.kind == NumberKind::unit;
}
bool isDigitWord(const NumberWord& w) {
    return w.kind == NumberKind::digit || w.kind == NumberKind::unit;
}

const IntTable& onesMap() {
    static const IntTable table = intTable(isOne);
    return table;
}

const IntTable& tensMap() {
    static const IntTable table = intTable(ofKind({NumberKind::tens}));
    return table;
}

const IntTable& scaleMap() {
    static const IntTable table = intTable(passScale);
    return table;
}

const IntTable& numWordVal() {
    static const IntTable table = intTable(ofKind({NumberKind::unit, NumberKind::teen, NumberKind::tens}));
    return table;
}

const TextTable& digitWordMap() {
    static const TextTable table = textTable(isDigitWord);
    return table;
}

// "ten" to "ninety".
const TextTable& bigCardinals() {
    static const TextTable table = textTable(ofKind({NumberKind::teen, NumberKind::tens}));
    return table;
}

// The ordinals from "fourth" ("first" to "third" stay words).
const TextTable& ordinals() {
    static const TextTable table =
        textTable([](const NumberWord& w) { return w.kind == NumberKind::ordinal && w.value >= 4; }, u"th");
    return table;
}

// Clock hours two to nine ("one" stays a word, ten to twelve are numeralsConservative's).
bool isClockHour(const NumberWord& w) {
    return w.kind == NumberKind::unit && w.value >= 2;
}

const TextTable& timeNum() {
    static const TextTable table = textTable(isClockHour);
    return table;
}

// "(?:a|b|c)" of the words the filter keeps.
UnicodeString anyOf(const english::NumberWordFilter& keep) {
    return u"(?:" + english::alternation(keep) + u")";
}

// The table's value for the word, or the word itself.
UnicodeString valueOr(const TextTable& table, const UnicodeString& word) {
    const UnicodeString* value = lookup(table, word);
    return value ? *value : word;
}

// Cut at every run of white space and hyphens, dropping empty pieces. The separator runs become
// U+0001 first; matches handed here never contain it.
std::vector<UnicodeString> splitPieces(const UnicodeString& text, bool lowerCase) {
    const UnicodeString marked =
        rx::replace(lowerCase ? uni::lower(text) : text, uR"([\s-]+)", u"\u0001", kNoOptions);
    std::vector<UnicodeString> pieces;
    int32_t start = 0;
    for (int32_t i = 0; i <= marked.length(); ++i) {
        if (i < marked.length() && marked[i] != u'\u0001') continue;
        if (i > start) pieces.emplace_back(marked, start, i - start);
        start = i + 1;
    }
    return pieces;
}

bool allNumeric(const UnicodeString& text) {
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (!uni::isNumeric(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

// An optional sign, then ASCII digits only; nothing on any other text or on overflow.
std::optional<int64_t> parseDecimal(const UnicodeString& text) {
    int32_t i = 0;
    bool negative = false;
    if (i < text.length() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.length()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.length(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c - u'0';
        // Accumulating towards the sign keeps INT64_MIN readable without overflow.
        if (__builtin_mul_overflow(value, 10, &value) ||
            (negative ? __builtin_sub_overflow(value, digit, &value)
                      : __builtin_add_overflow(value, digit, &value)))
            return std::nullopt;
    }
    return value;
}

bool isScale(const UnicodeString& piece) {
    return scaleMap().count(piece) > 0;
}

// Can this value follow what the run holds below its last "thousand"? Only at the start, after a
// hundred ("two hundred 34") or as the ones after a round ten ("twenty 5"). Two numbers of the same
// rank side by side are a range or a digit string ("3-5 thousand", "one two three hundred"); adding
// them up would write a number nobody said.
bool extendsCurrent(int64_t current, int64_t value) {
    if (current == 0) return true;
    const int64_t belowHundred = current % 100;
    return (belowHundred == 0 && value < 100) || (belowHundred >= 20 && belowHundred % 10 == 0 && value < 10);
}

} // namespace

std::optional<int64_t> composeNumberRun(const std::vector<UnicodeString>& tokens) {
    int64_t total = 0;
    int64_t current = 0;
    int64_t lastLargeScale = std::numeric_limits<int64_t>::max();
    for (const auto& token : tokens) {
        const UnicodeString w = uni::lower(token);
        const int64_t multiplier = current > 1 ? current : 1;
        int64_t scaled = 0;
        if (w == u"and") continue;
        if (const int64_t* scale = lookup(scaleMap(), w)) {
            if (__builtin_mul_overflow(*scale, multiplier, &scaled)) return std::nullopt;
            if (*scale == 100) {
                current = scaled;
                continue;
            }
            // A second "thousand" in one run makes it no number.
            if (*scale >= lastLargeScale || __builtin_add_overflow(total, scaled, &total))
                return std::nullopt;
            current = 0;
            lastLargeScale = *scale;
            continue;
        }
        std::optional<int64_t> value;
        if (!w.isEmpty() && allNumeric(w)) value = parseDecimal(w);
        if (!value) {
            const int64_t* word = lookup(numWordVal(), w);
            if (!word) return std::nullopt;
            value = *word;
        }
        if (!extendsCurrent(current, *value) || __builtin_add_overflow(current, *value, &current))
            return std::nullopt;
    }
    int64_t result = 0;
    if (__builtin_add_overflow(total, current, &result)) return std::nullopt;
    return result;
}

UnicodeString groupThousands(const UnicodeString& text) {
    const auto characters = uni::graphemes(text);
    if (characters.size() <= 3) return text;
    for (const auto& c : characters)
        if (!uni::isNumeric(uni::firstCodePoint(c))) return text;
    UnicodeString out;
    for (size_t i = 0; i < characters.size(); ++i) {
        if (i > 0 && (characters.size() - i) % 3 == 0) out.append(u',');
        out.append(characters[i]);
    }
    return out;
}

std::string spokenDigitSequence(const std::string& text) {
    static const UnicodeString pattern = u"\\b(" + anyOf(isDigitWord) + u"(?:[ ,]+" + anyOf(isDigitWord) +
                                         u"){2,})\\b(?!\\s+" + anyOf(ofKind({NumberKind::scale})) + u")";
    const UnicodeString t = rx::replaceFn(fromUtf8(text), pattern, kIgnoreCase, [](const UnicodeString& m) {
        UnicodeString digits;
        int32_t start = 0;
        for (int32_t i = 0; i <= m.length(); ++i) {
            if (i < m.length() && m[i] != u' ' && m[i] != u',') continue;
            if (i > start) {
                // Case-insensitive matching takes a long s for "s" ("ſix"), which no table key
                // holds: such a run stays as spoken rather than glue its words together.
                const UnicodeString* digit = lookup(digitWordMap(), UnicodeString(m, start, i - start));
                if (!digit) return m;
                digits.append(*digit);
            }
            start = i + 1;
        }
        return digits;
    });
    return toUtf8(t);
}

std::string joinCompoundNumbers(const std::string& text) {
    static const UnicodeString tensAndOnes =
        u"\\b" + anyOf(ofKind({NumberKind::tens})) + u"[\\s-]+" + anyOf(isOne) + u"\\b";
    static const UnicodeString token = [] {
        return u"(?:" + english::alternation(ofKind({NumberKind::unit, NumberKind::teen, NumberKind::tens})) +
               u"|" + english::alternation(passScale) + u"|\\d{1,3})";
    }();
    static const UnicodeString run = u"\\b" + token + u"(?:[\\s-]+(?:and[\\s-]+)?" + token + u")*\\b";
    UnicodeString t = rx::replaceFn(fromUtf8(text), tensAndOnes, kIgnoreCase, [](const UnicodeString& m) {
        const auto pieces = splitPieces(m, true);
        if (pieces.size() != 2) return m;
        const int64_t* tens = lookup(tensMap(), pieces[0]);
        const int64_t* ones = lookup(onesMap(), pieces[1]);
        return tens && ones ? uni::formatInt(*tens + *ones) : m;
    });
    t = rx::replaceFn(t, run, kIgnoreCase, [](const UnicodeString& m) {
        const auto pieces = splitPieces(m, true);
        bool anyScale = false, onlyGlue = true;
        for (const auto& p : pieces) {
            anyScale = anyScale || isScale(p);
            onlyGlue = onlyGlue && (p == u"and" || isScale(p));
        }
        // "hundred" alone, or runs without a scale word, stay as spoken.
        if (pieces.empty() || onlyGlue || !anyScale) return m;
        const auto value = composeNumberRun(splitPieces(m, false));
        return value ? uni::formatInt(*value) : m;
    });
    return toUtf8(t);
}

std::string numeralsConservative(const std::string& text) {
    static const TextTable table = [] {
        TextTable all = bigCardinals();
        all.insert(ordinals().begin(), ordinals().end()); // keeps the cardinal on a shared key
        return all;
    }();
    static const UnicodeString pattern = [] {
        UnicodeString alternatives;
        for (const auto& [word, value] : table) {
            if (!alternatives.isEmpty()) alternatives.append(u'|');
            alternatives.append(word);
        }
        return u"\\b(" + alternatives + u")\\b";
    }();
    return toUtf8(rx::replaceFn(fromUtf8(text), pattern, kIgnoreCase,
                                [](const UnicodeString& m) { return valueOr(table, m); }));
}

std::string digitizeTimes(const std::string& text) {
    static const UnicodeString hours = english::alternation(isClockHour);
    static const UnicodeString timeWord = uR"((?=\s+(?:am|pm|a\.m\.?|p\.m\.?|o'?clock)\b))";
    // An hour and its minutes before a time word: "three thirty pm" is 3:30 pm. By now the earlier
    // passes may have written either in digits ("twelve 15 pm", "three 45 pm").
    static const UnicodeString clock = [] {
        const UnicodeString hour = english::alternation(
            [](const NumberWord& w) { return isOne(w) || (w.kind == NumberKind::teen && w.value <= 12); });
        const UnicodeString ones = anyOf(isOne);
        const UnicodeString minutes = u"oh[ \t-]+" + ones + u"|" +
                                      english::alternation(ofKind({NumberKind::teen})) +
                                      u"|(?:twenty|thirty|forty|fifty)(?:[ \t-]+" + ones + u")?|[0-5]\\d";
        return u"\\b(" + hour + u"|1[0-2]|[1-9])[ \t]+(" + minutes + u")\\b" + timeWord;
    }();
    UnicodeString t =
        rx::replaceGroups(fromUtf8(text), clock, kIgnoreCase, [](const std::vector<UnicodeString>& g) {
            const auto hour = composeNumberRun({g[1]});
            auto pieces = splitPieces(g[2], false);
            if (!pieces.empty() && uni::lower(pieces.front()) == u"oh") pieces.erase(pieces.begin());
            const auto minutes = composeNumberRun(pieces);
            if (!hour || !minutes || *minutes > 59) return g[0];
            return uni::formatInt(*hour) + u":" + uni::formatInt(*minutes, 2);
        });
    t = rx::replaceFn(t, u"\\b(?:" + hours + u")\\b" + timeWord, kIgnoreCase,
                      [](const UnicodeString& m) { return valueOr(timeNum(), m); });
    // "at five people" is no time: the hour needs punctuation, the end, or a time word after it.
    t = rx::replaceGroups(
        t,
        uR"(\b(at|by|until|till|around)\s+()" + hours +
            uR"()\b(?=\s*(?:[,.;:!?)]|$|\n)|\s+(?:on|in|for|tomorrow|today|tonight|next|this|sharp|latest|tmrw)\b))",
        kIgnoreCase,
        [](const std::vector<UnicodeString>& g) { return g[1] + u" " + valueOr(timeNum(), g[2]); });
    return toUtf8(t);
}

std::string unitsNormalize(const std::string& text) {
    static const UnicodeString ones = anyOf(isOne);
    UnicodeString t = rx::replaceFn(
        fromUtf8(text),
        u"\\b" + ones +
            uR"(\b(?=\s+(?:gigs|gigabytes?|megabytes?|percent|dollars?|bucks?|euros?|pounds?|degrees\s+(?:celsius|fahrenheit)|gb|mb)\b))",
        kIgnoreCase, [](const UnicodeString& m) {
            const int64_t* value = lookup(onesMap(), m);
            return value ? uni::formatInt(*value) : m;
        });
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+(?:gigs|gigabytes?)\b)", u"$1 GB", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+megabytes?\b)", u"$1 MB", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+percent\b)", u"$1%", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+degrees\s+celsius\b)", u"$1°C", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+degrees\s+fahrenheit\b)", u"$1°F", kIgnoreCase);
    return toUtf8(t);
}

std::string moneyFormat(const std::string& text) {
    // The look-behinds keep the first two rewrites from starting inside a longer number.
    UnicodeString t = rx::replaceGroups(
        fromUtf8(text), uR"((?<![\d,.$])((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d{1,2})?)\s+(?:dollars?|bucks?)\b)",
        kIgnoreCase, [](const std::vector<UnicodeString>& g) {
            UnicodeString amount = g[1];
            amount.findAndReplace(u",", u"");
            const int32_t point = amount.indexOf(u'.');
            if (point < 0) return u"$" + groupThousands(amount);
            return u"$" + groupThousands(UnicodeString(amount, 0, point)) + UnicodeString(amount, point);
        });
    t = rx::replaceGroups(
        t, uR"((?<![\d,.])(\d{4,})\s+(euros?|pounds?|krona|kronor|kroner|yen|pesos?|rupees?|francs?)\b)",
        kIgnoreCase, [](const std::vector<UnicodeString>& g) { return groupThousands(g[1]) + u" " + g[2]; });
    t = rx::replaceGroups(t, uR"(\$(\d{4,})\b)", kNoOptions,
                          [](const std::vector<UnicodeString>& g) { return u"$" + groupThousands(g[1]); });
    return toUtf8(t);
}

} // namespace quorvel::ScaffoldPasses
