// English number words to digits, and the written form of money, clock hours and units.
#include "quorvel/engine/ScaffoldPasses.h"

#include "EnglishNumberRuns.h"
#include "EnglishNumberWords.h"
#include "ScaffoldPassesPrivate.h"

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

// The words one to nine, and the digit words ("zero", "oh" and one to nine).
bool isOne(const NumberWord& w) {
    return w.kind == NumberKind::unit;
}
bool isDigitWord(const NumberWord& w) {
    return w.kind == NumberKind::digit || w.kind == NumberKind::unit;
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

// What makes the number before it a clock time; "p m" is how a recogniser often writes "pm".
constexpr const char16_t* kTimeWord = uR"(\s+(?:am|pm|a\.m\.?|p\.m\.?|[ap][ \t]+m|o'?clock)\b)";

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

} // namespace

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
    // Not before a scale word, nor before a time word: "nine oh five pm" is a clock time.
    static const UnicodeString pattern = u"\\b(" + anyOf(isDigitWord) + u"(?:[ ,]+" + anyOf(isDigitWord) +
                                         u"){2,})\\b(?!\\s+" + anyOf(ofKind({NumberKind::scale})) + u")(?!" +
                                         kTimeWord + u")";
    const UnicodeString t = english::replaceWholeRuns(
        fromUtf8(text), pattern, kIgnoreCase, [](const std::vector<UnicodeString>& g) {
            const UnicodeString& m = g[0];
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
    // A word is written only where it is a number on its own: "twenty" in "twenty first" or "seven
    // forty five" is part of a run the compound pass wrote or left whole.
    return toUtf8(
        english::replaceWholeRuns(fromUtf8(text), pattern, kIgnoreCase,
                                  [](const std::vector<UnicodeString>& g) { return valueOr(table, g[0]); }));
}

std::string digitizeTimes(const std::string& text) {
    static const UnicodeString hours = english::alternation(isClockHour);
    static const UnicodeString timeWord = UnicodeString(u"(?=") + kTimeWord + u")";
    // An hour and its minutes before a time word: "three thirty pm" is 3:30 pm. By now the earlier
    // passes may have written either in digits ("twelve 15 pm", "three 45 pm").
    static const UnicodeString clockHour = english::alternation(
        [](const NumberWord& w) { return isOne(w) || (w.kind == NumberKind::teen && w.value <= 12); });
    static const UnicodeString clock = [] {
        const UnicodeString ones = anyOf(isOne);
        const UnicodeString minutes = u"oh[ \t-]+" + ones + u"|" +
                                      english::alternation(ofKind({NumberKind::teen})) +
                                      u"|(?:twenty|thirty|forty|fifty)(?:[ \t-]+" + ones + u")?|[0-5]\\d";
        return u"\\b(" + clockHour + u"|1[0-2]|[1-9])[ \t]+(" + minutes + u")\\b" + timeWord;
    }();
    UnicodeString t = english::replaceWholeRuns(
        fromUtf8(text), clock, kIgnoreCase, [](const std::vector<UnicodeString>& g) {
            const auto hour = composeNumberRun({g[1]});
            auto pieces = splitPieces(g[2], false);
            if (!pieces.empty() && uni::lower(pieces.front()) == u"oh") pieces.erase(pieces.begin());
            const auto minutes = composeNumberRun(pieces);
            if (!hour || !minutes || *minutes > 59) return g[0];
            return uni::formatInt(*hour) + u":" + uni::formatInt(*minutes, 2);
        });
    t = english::replaceWholeRuns(
        t, u"\\b(?:" + hours + u")\\b" + timeWord, kIgnoreCase,
        [](const std::vector<UnicodeString>& g) { return valueOr(timeNum(), g[0]); });
    // "at five people" is no time: the hour needs punctuation, the end, or a time word after it.
    t = english::replaceWholeRuns(
        t,
        uR"(\b(at|by|until|till|around)\s+()" + hours +
            uR"()\b(?=\s*(?:[,.;:!?)]|$|\n)|\s+(?:on|in|for|tomorrow|today|tonight|next|this|sharp|latest|tmrw)\b))",
        kIgnoreCase,
        [](const std::vector<UnicodeString>& g) { return g[1] + u" " + valueOr(timeNum(), g[2]); });
    // After a time, "a m" and "p m" are "am" and "pm".
    return toUtf8(
        rx::replace(t, u"\\b((?:1[0-2]|0?[1-9])(?::[0-5]\\d)?|" + clockHour + uR"()(\s+)([ap])[ \t]+(m)\b)",
                    u"$1$2$3$4", kIgnoreCase));
}

std::string unitsNormalize(const std::string& text) {
    // "zero" too: "zero dollars and thirty cents" is $0.30, "zero percent" 0%.
    const auto isSmall = [](const NumberWord& w) { return isOne(w) || w.word == u"zero"; };
    static const IntTable numbers = intTable(isSmall);
    static const UnicodeString ones = anyOf(isSmall);
    UnicodeString t = english::replaceWholeRuns(
        fromUtf8(text),
        u"\\b" + ones +
            uR"(\b(?=\s+(?:gigs|gigabytes?|megabytes?|percent|dollars?|bucks?|cents?|euros?|pounds?|degrees\s+(?:celsius|fahrenheit)|gb|mb)\b))",
        kIgnoreCase, [](const std::vector<UnicodeString>& g) {
            const int64_t* value = lookup(numbers, g[0]);
            return value ? uni::formatInt(*value) : g[0];
        });
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+(?:gigs|gigabytes?)\b)", u"$1 GB", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+megabytes?\b)", u"$1 MB", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+percent\b)", u"$1%", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+degrees\s+celsius\b)", u"$1°C", kIgnoreCase);
    t = rx::replace(t, uR"(\b(\d+(?:\.\d+)?)\s+degrees\s+fahrenheit\b)", u"$1°F", kIgnoreCase);
    return toUtf8(t);
}

std::string moneyFormat(const std::string& text) {
    // Money takes the whole amount: a large amount keeps its scale word ("$50 million", "$2.5
    // billion"), and the cents said after the dollars join them ("$5.25"), rather than leave
    // "$5 and 25 cents" or "$1 50". The look-behinds keep a rewrite from starting inside a longer number.
    static const UnicodeString dollars = uR"(\s+(?:dollars?|bucks?)\b)";
    static const UnicodeString amount = uR"((?<![\d,.$])((?:\d{1,3}(?:,\d{3})+|\d+)))";
    UnicodeString t = rx::replaceGroups(
        fromUtf8(text), uR"((?<![\d,.$])(\d{1,3}(?:\.\d+)?)\s+(million|billion|trillion))" + dollars,
        kIgnoreCase, [](const std::vector<UnicodeString>& g) { return u"$" + g[1] + u" " + g[2]; });
    const auto withCents = [](const std::vector<UnicodeString>& g) {
        UnicodeString whole = g[1];
        whole.findAndReplace(u",", u"");
        return u"$" + groupThousands(whole) + u"." + (g[2].length() == 1 ? u"0" + g[2] : g[2]);
    };
    t = rx::replaceGroups(t, amount + dollars + uR"(\s+(?:and\s+)?(\d{1,2})\s+cents?\b)", kIgnoreCase,
                          withCents);
    t = rx::replaceGroups(t, uR"(\$((?:\d{1,3}(?:,\d{3})+|\d+))\s+and\s+(\d{1,2})\s+cents?\b)", kIgnoreCase,
                          withCents);
    t = rx::replaceGroups(t, amount + dollars + uR"(\s+(\d{2})(?=\s*(?:[,.;:!?)]|$)))", kIgnoreCase,
                          withCents);
    t = rx::replaceGroups(t, uR"((?<![\d,.$])((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d{1,2})?))" + dollars,
                          kIgnoreCase, [](const std::vector<UnicodeString>& g) {
                              UnicodeString amount = g[1];
                              amount.findAndReplace(u",", u"");
                              const int32_t point = amount.indexOf(u'.');
                              if (point < 0) return u"$" + groupThousands(amount);
                              return u"$" + groupThousands(UnicodeString(amount, 0, point)) +
                                     UnicodeString(amount, point);
                          });
    t = rx::replaceGroups(
        t, uR"((?<![\d,.])(\d{4,})\s+(euros?|pounds?|krona|kronor|kroner|yen|pesos?|rupees?|francs?)\b)",
        kIgnoreCase, [](const std::vector<UnicodeString>& g) { return groupThousands(g[1]) + u" " + g[2]; });
    t = rx::replaceGroups(t, uR"(\$(\d{4,})\b)", kNoOptions,
                          [](const std::vector<UnicodeString>& g) { return u"$" + groupThousands(g[1]); });
    return toUtf8(t);
}

} // namespace quorvel::ScaffoldPasses
