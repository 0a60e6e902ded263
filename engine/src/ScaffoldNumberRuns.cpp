// English runs of number words written as one number: cardinals, ordinals, large amounts and
// decimals. A run is written whole or left whole as spoken.
#include "quorvel/engine/ScaffoldPasses.h"

#include "EnglishNumberRuns.h"
#include "EnglishNumberWords.h"
#include "ScaffoldPassesPrivate.h"

#include <algorithm>
#include <set>

namespace quorvel::ScaffoldPasses {

namespace {

using english::NumberRun;
using english::RunComposer;
using english::RunToken;
using english::RunTokenKind;

constexpr int64_t kMillion = 1000000;

// The words "composeNumberRun" reads besides digits: the cardinals and the scale words.
const std::map<UnicodeString, std::pair<RunTokenKind, int64_t>>& composedWords() {
    static const std::map<UnicodeString, std::pair<RunTokenKind, int64_t>> table = [] {
        std::map<UnicodeString, std::pair<RunTokenKind, int64_t>> out;
        for (const auto& w : english::numberWords()) {
            const UnicodeString word(w.word.data(), static_cast<int32_t>(w.word.size()));
            if (w.kind == english::NumberKind::scale)
                out.emplace(word, std::pair(RunTokenKind::scale, w.value));
            if (english::ofKind(
                    {english::NumberKind::unit, english::NumberKind::teen, english::NumberKind::tens})(w))
                out.emplace(word, std::pair(RunTokenKind::cardinal, w.value));
        }
        return out;
    }();
    return table;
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

UnicodeString wordOf(const UnicodeString& text, const RunToken& token) {
    return UnicodeString(text, token.start, token.end - token.start);
}

// The word after `at` across horizontal white space, lower case, and where it ends.
std::pair<UnicodeString, int32_t> wordAfter(const UnicodeString& text, int32_t at) {
    int32_t i = at;
    while (i < text.length() && uni::isHorizontalWhiteSpace(text.char32At(i)))
        i += U16_LENGTH(text.char32At(i));
    const int32_t start = i;
    while (i < text.length() && uni::isAlphabetic(text.char32At(i)))
        i += U16_LENGTH(text.char32At(i));
    return {uni::lower(UnicodeString(text, start, i - start)), i};
}

// The word before `at` across horizontal white space, lower case.
UnicodeString wordBefore(const UnicodeString& text, int32_t at) {
    int32_t i = at;
    while (i > 0 && uni::isHorizontalWhiteSpace(text.char32At(i - 1)))
        i = text.moveIndex32(i, -1);
    const int32_t end = i;
    while (i > 0 && uni::isAlphabetic(text.char32At(i - 1)))
        i = text.moveIndex32(i, -1);
    return uni::lower(UnicodeString(text, i, end - i));
}

// What a decimal needs after it to be written in digits: a percent, a currency or a unit. Elsewhere
// "one point two" is as often a phrase ("at one point two of them left") as a number.
bool unitFollows(const UnicodeString& text, int32_t end) {
    static const std::set<UnicodeString> units = {
        u"percent",     u"percentage",  u"dollars",     u"dollar",      u"bucks",      u"buck",
        u"euros",       u"euro",        u"pounds",      u"pound",       u"yen",        u"pesos",
        u"peso",        u"rupees",      u"rupee",       u"francs",      u"franc",      u"krona",
        u"kronor",      u"kroner",      u"cents",       u"cent",        u"gigs",       u"gig",
        u"gigabytes",   u"gigabyte",    u"megabytes",   u"megabyte",    u"kilobytes",  u"kilobyte",
        u"terabytes",   u"terabyte",    u"gb",          u"mb",          u"kb",         u"tb",
        u"ghz",         u"mhz",         u"degrees",     u"degree",      u"kilometers", u"kilometer",
        u"kilometres",  u"kilometre",   u"km",          u"meters",      u"meter",      u"metres",
        u"metre",       u"centimeters", u"centimeter",  u"centimetres", u"centimetre", u"cm",
        u"millimeters", u"millimeter",  u"millimetres", u"millimetre",  u"mm",         u"miles",
        u"mile",        u"feet",        u"foot",        u"inches",      u"inch",       u"kilograms",
        u"kilogram",    u"kilos",       u"kilo",        u"kg",          u"grams",      u"gram",
        u"lbs",         u"ounces",      u"ounce",       u"oz",          u"liters",     u"liter",
        u"litres",      u"litre",       u"gallons",     u"gallon",      u"hours",      u"hour",
        u"minutes",     u"minute",      u"seconds",     u"second",      u"days",       u"day",
        u"weeks",       u"week",        u"months",      u"month",       u"years",      u"year",
        u"times",       u"stars",       u"star",        u"volts",       u"watts"};
    const auto [next, nextEnd] = wordAfter(text, end);
    if (units.count(next)) return true;
    if (next == u"per") return wordAfter(text, nextEnd).first == u"cent";
    int32_t i = end;
    while (i < text.length() && uni::isHorizontalWhiteSpace(text.char32At(i)))
        i += U16_LENGTH(text.char32At(i));
    return i < text.length() && text[i] == u'%';
}

// "X point Y" with Y digit words: "2.5" before a unit, "2.5 billion" with a large scale word after
// it; any other shape, or nothing after it that makes it a number, leaves it as spoken.
std::optional<UnicodeString> writtenDecimal(const UnicodeString& text, const NumberRun& run) {
    const auto& tokens = run.tokens;
    const auto point = std::find_if(tokens.begin(), tokens.end(),
                                    [](const RunToken& t) { return t.kind == RunTokenKind::point; });
    if (point == tokens.begin()) return std::nullopt;
    RunComposer whole;
    for (auto it = tokens.begin(); it != point; ++it)
        if (!whole.add(it->kind, it->value)) return std::nullopt;
    const auto wholeValue = whole.value();
    if (!wholeValue || whole.isOrdinal()) return std::nullopt;
    UnicodeString fraction;
    auto it = point + 1;
    for (; it != tokens.end(); ++it) {
        if (it->kind == RunTokenKind::digits)
            fraction.append(wordOf(text, *it));
        else if (it->kind == RunTokenKind::zero || it->kind == RunTokenKind::oh ||
                 (it->kind == RunTokenKind::cardinal && it->value < 10))
            fraction.append(uni::formatInt(it->value));
        else
            break;
    }
    if (fraction.isEmpty()) return std::nullopt;
    UnicodeString written = uni::formatInt(*wholeValue) + u"." + fraction;
    if (it != tokens.end()) {
        if (it + 1 != tokens.end() || it->kind != RunTokenKind::scale || it->value < kMillion)
            return std::nullopt;
        return written + u" " + wordOf(text, *it);
    }
    if (!unitFollows(text, run.end())) return std::nullopt;
    return written;
}

// A cardinal said with a large scale word keeps that word when it ends on it ("50 million", as
// amounts are written); other numbers of a million and more are grouped as amounts are.
UnicodeString writtenCardinal(const UnicodeString& text, const NumberRun& run, const RunComposer& c,
                              int64_t value) {
    const bool large = std::any_of(run.tokens.begin(), run.tokens.end(), [](const RunToken& t) {
        return t.kind == RunTokenKind::scale && t.value >= kMillion;
    });
    if (!large) return uni::formatInt(value);
    const RunToken& last = run.tokens.back();
    if (last.kind == RunTokenKind::scale && last.value >= kMillion && c.largeScales() == 1 &&
        c.countBeforeLastScale() < 1000)
        return uni::formatInt(c.countBeforeLastScale()) + u" " + wordOf(text, last);
    return groupThousands(uni::formatInt(value));
}

// The run in digits, or nothing when it stays as spoken.
std::optional<UnicodeString> writtenRun(const UnicodeString& text, const NumberRun& run) {
    bool decimal = false, oh = false;
    for (const auto& t : run.tokens) {
        // Decades and fractions ("the nineteen eighties", "one thousandth") are written by no pass.
        if (t.kind == RunTokenKind::decade || t.kind == RunTokenKind::scaleOrdinal) return std::nullopt;
        decimal = decimal || t.kind == RunTokenKind::point;
        oh = oh || t.kind == RunTokenKind::oh;
    }
    if (decimal) return writtenDecimal(text, run);
    // Outside a decimal, "oh" is written only by the clock and digit passes.
    if (oh) return std::nullopt;
    RunComposer c;
    for (const auto& t : run.tokens)
        if (!c.add(t.kind, t.value)) return std::nullopt;
    const auto value = c.value();
    // "hundred and thousand" and "hundred thousand" are no number said.
    const bool onlyGlue = std::all_of(run.tokens.begin(), run.tokens.end(), [](const RunToken& t) {
        return t.kind == RunTokenKind::scale || t.kind == RunTokenKind::andWord;
    });
    if (!value || onlyGlue) return std::nullopt;
    if (!c.isOrdinal()) return writtenCardinal(text, run, c, *value);
    // "a thirty second video" is thirty seconds long; "the thirty second floor" is a floor.
    const RunToken& last = run.tokens.back();
    if (uni::lower(wordOf(text, last)) == u"second" && wordBefore(text, run.start()) != u"the" &&
        wordAfter(text, run.end()).first != u"of")
        return std::nullopt;
    return uni::formatInt(*value) + english::ordinalSuffix(*value);
}

} // namespace

std::optional<int64_t> composeNumberRun(const std::vector<UnicodeString>& tokens) {
    RunComposer c;
    for (const auto& token : tokens) {
        const UnicodeString w = uni::lower(token);
        bool added = false;
        if (w == u"and") {
            added = c.add(RunTokenKind::andWord, 0);
        } else if (const auto* word = lookup(composedWords(), w);
                   word && word->first == RunTokenKind::scale) {
            added = c.add(word->first, word->second);
        } else if (const auto digits = !w.isEmpty() && allNumeric(w) ? parseDecimal(w) : std::nullopt) {
            added = c.add(RunTokenKind::digits, *digits);
        } else if (word) {
            added = c.add(word->first, word->second);
        }
        if (!added) return std::nullopt;
    }
    return c.value();
}

std::string joinCompoundNumbers(const std::string& text) {
    const UnicodeString t = fromUtf8(text);
    UnicodeString out;
    int32_t cursor = 0;
    for (const auto& run : english::numberRuns(t, true)) {
        if (run.tokens.size() < 2) continue;
        const auto written = writtenRun(t, run);
        if (!written) continue;
        out.append(t, cursor, run.start() - cursor).append(*written);
        cursor = run.end();
    }
    out.append(t, cursor, t.length() - cursor);
    return toUtf8(out);
}

} // namespace quorvel::ScaffoldPasses
