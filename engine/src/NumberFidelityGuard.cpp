#include "quorvel/engine/NumberFidelityGuard.h"

#include "quorvel/engine/NumwordsML.h"

#include "EnglishNumberWords.h"
#include "NumberFidelity.h"
#include "NumberReading.h"
#include "Regex.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace quorvel {

using icu::UnicodeString;

std::vector<UnicodeString> NumberFidelityHelpers::findAll(const UnicodeString& pattern,
                                                          const UnicodeString& text) {
    std::vector<UnicodeString> out;
    const auto regex = rx::Regex::compile(pattern);
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches)) return out;
    for (const auto& m : matches)
        out.push_back(rx::groupText(text, m, 0));
    return out;
}

namespace NumberFidelityGuard {

namespace {

using WordValues = std::unordered_map<std::u16string, int64_t>;

std::u16string key(const UnicodeString& s) {
    return {s.getBuffer(), static_cast<size_t>(s.length())};
}

WordValues wordValues(const english::NumberWordFilter& keep) {
    WordValues table;
    for (const auto& w : english::numberWords(keep))
        table.emplace(std::u16string(w.word), w.value);
    return table;
}

using english::NumberKind;

// The walk below multiplies by the scales up to a million only.
const WordValues& wordVal() {
    static const WordValues table = wordValues([](const english::NumberWord& w) {
        return english::ofKind({NumberKind::unit, NumberKind::teen, NumberKind::tens})(w) ||
               (w.kind == NumberKind::scale && w.value <= 1000000);
    });
    return table;
}

const WordValues& ordVal() {
    static const WordValues table = wordValues(english::ofKind({NumberKind::ordinal}));
    return table;
}

const WordValues& decades() {
    static const WordValues table = wordValues(english::ofKind({NumberKind::decade}));
    return table;
}

std::optional<int64_t> lookup(const WordValues& table, const UnicodeString& word) {
    const auto it = table.find(key(word));
    return it == table.end() ? std::nullopt : std::optional(it->second);
}

// The text without the leading and trailing characters that occur in `chars`.
UnicodeString strip(const UnicodeString& text, const UnicodeString& chars) {
    return uni::trimCodePoints(text, [&](UChar32 c) { return chars.indexOf(c) >= 0; });
}

// Per match, its group texts (index 0 the whole match; a group that did not take part is empty).
std::vector<std::vector<UnicodeString>> matchGroups(const UnicodeString& pattern, const UnicodeString& text) {
    std::vector<std::vector<UnicodeString>> out;
    const auto regex = rx::Regex::compile(pattern);
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches)) return out;
    for (const auto& m : matches) {
        std::vector<UnicodeString> groups;
        for (size_t g = 0; g < m.groups.size(); ++g)
            groups.push_back(rx::groupText(text, m, g));
        out.push_back(std::move(groups));
    }
    return out;
}

void insertReal(std::set<double>& values, const UnicodeString& text) {
    if (const auto v = readReal(text)) values.insert(*v);
}

bool allNumberCharacters(const UnicodeString& text) {
    for (const auto& g : uni::graphemes(text))
        if (!uni::isNumeric(uni::firstCodePoint(g))) return false;
    return true;
}

// Spoken number words, walked as runs: cardinals add or multiply, small words after a larger one may
// also be digits spoken in groups ("nineteen eighty"), "oh" and "zero" are the digit 0, and an
// ordinal closes a run ("twenty first"). Every reading a run allows goes into the set.
void insertSpokenValues(std::set<double>& values, const std::vector<UnicodeString>& tokens) {
    size_t j = 0;
    while (j < tokens.size()) {
        const auto first = lookup(wordVal(), tokens[j]);
        const auto firstOrd = first ? std::nullopt : lookup(ordVal(), tokens[j]);
        if (!first && !firstOrd) {
            ++j;
            continue;
        }
        const int64_t g = first ? *first : *firstOrd;
        values.insert(static_cast<double>(g));
        double u = static_cast<double>(g);
        UnicodeString w = uni::formatInt(g);
        ++j;
        while (j < tokens.size()) {
            const UnicodeString& t = tokens[j];
            if (t == u"and" && j + 1 < tokens.size() && lookup(wordVal(), tokens[j + 1])) {
                ++j;
                continue;
            }
            if (t == u"oh" || t == u"o" || t == u"zero") {
                w.append(u'0');
                insertReal(values, w);
                ++j;
                continue;
            }
            if (const auto p = lookup(ordVal(), t); p && u > static_cast<double>(*p)) {
                values.insert(u + static_cast<double>(*p));
                ++j;
                break;
            }
            const auto p = lookup(wordVal(), t);
            if (!p) break;
            const double pv = static_cast<double>(*p);
            if (*p == 100 || *p == 1000 || *p == 1000000) {
                u *= pv;
                values.insert(pv);
                values.insert(u);
            } else if (u <= pv) {
                w.append(uni::formatInt(*p));
                insertReal(values, w);
                values.insert(pv);
            } else {
                w.append(uni::formatInt(*p));
                insertReal(values, w);
                u += pv;
                values.insert(pv);
                values.insert(u);
            }
            ++j;
        }
    }
}

// Is some member within 1e-9 of v? The nearest members are the first one not below v and the one
// before it.
bool traced(const std::set<double>& values, double v) {
    const auto above = values.lower_bound(v);
    if (above != values.end() && std::fabs(*above - v) < 1e-9) return true;
    return above != values.begin() && std::fabs(*std::prev(above) - v) < 1e-9;
}

} // namespace

std::set<double> inputValues(const UnicodeString& text) {
    std::set<double> values;
    const auto tokens = NumberFidelityHelpers::findAll(u"[a-z0-9.,:$%']+", uni::lower(text));
    for (const auto& token : tokens) {
        UnicodeString bare(token);
        bare.findAndReplace(u",", u"");
        for (const auto& number : NumberFidelityHelpers::findAll(u"\\d+(?:\\.\\d+)?", bare))
            insertReal(values, number);
        // The hours and minutes of a clock time count on their own.
        if (token.indexOf(u':') >= 0)
            for (const auto& part : NumberFidelityHelpers::findAll(u"\\d+", token))
                insertReal(values, part);
    }
    std::vector<UnicodeString> stripped;
    for (const auto& token : tokens)
        stripped.push_back(strip(token, u".,:$%'"));
    insertSpokenValues(values, stripped);
    return values;
}

std::vector<std::string> suspectNumbers(const std::string& inputUtf8, const std::string& outputUtf8) {
    const UnicodeString input = uni::fromUtf8(inputUtf8), output = uni::fromUtf8(outputUtf8);
    std::set<double> values = inputValues(input);
    const UnicodeString lower = uni::lower(input);

    for (const auto& groups : matchGroups(u"\\b([a-z]+|\\d+)\\s+and\\s+a\\s+half\\b", lower)) {
        std::optional<double> value;
        if (allNumberCharacters(groups[1])) value = readReal(groups[1]);
        if (!value) value = static_cast<double>(lookup(wordVal(), groups[1]).value_or(0));
        if (*value != 0) values.insert(*value + 0.5);
    }

    static const UnicodeString decadePattern = u"\\b(?:(nineteen|twenty)\\s+)?(" +
                                               english::alternation(english::ofKind({NumberKind::decade})) +
                                               u")\\b";
    for (const auto& groups : matchGroups(decadePattern, lower)) {
        const auto h = static_cast<double>(lookup(decades(), groups[2]).value_or(0));
        values.insert(h);
        if (!groups[1].isEmpty()) values.insert(h + (groups[1] == u"nineteen" ? 1900 : 2000));
    }

    std::vector<std::string> suspects;
    const auto regex = rx::Regex::compile(u"\\d[\\d,]*(?:\\.\\d+)?");
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(output, matches)) return suspects;
    const auto bounds = uni::graphemeBoundaries(output);
    auto graphemeBefore = [&](int32_t offset) {
        auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
        if (it == bounds.begin()) return UnicodeString();
        const int32_t start = *std::prev(it);
        return UnicodeString(output, start, offset - start);
    };
    for (const auto& m : matches) {
        const UnicodeString number = rx::groupText(output, m, 0);
        const int32_t start = m.whole().start;
        // Two-digit minutes after a digit and a colon are never compared: "3:45" may become "3:46"
        // through rounding the speaker would accept.
        if (uni::graphemeCount(number) == 2 && graphemeBefore(start) == u":" &&
            uni::isNumeric(uni::firstCodePoint(graphemeBefore(start - 1))))
            continue;
        UnicodeString bare(number);
        bare.findAndReplace(u",", u"");
        const auto value = readReal(bare);
        if (!value || !traced(values, *value)) suspects.push_back(uni::toUtf8(number));
    }
    return suspects;
}

bool checkNumbers(const std::string& input, const std::string& output) {
    return suspectNumbers(input, output).empty();
}

namespace {

// "12 500", "12,500" and "12.500" all become "12500"; "2,5" and "1 23" stay.
UnicodeString withoutSeparators(const UnicodeString& text) {
    return rx::replace(text, u"(?<=\\d)[ ,. ](?=\\d{3}(?:\\D|$))", u"");
}

void insertIntegers(std::set<int64_t>& values, const UnicodeString& text) {
    for (const auto& number : NumberFidelityHelpers::findAll(u"\\d+", withoutSeparators(text)))
        if (const auto v = readInt(number)) values.insert(*v);
}

} // namespace

std::set<int64_t> valueSetML(const UnicodeString& text, const UnicodeString& lang) {
    std::set<int64_t> values;
    insertIntegers(values, text);
    insertIntegers(values, uni::fromUtf8(NumwordsML::digitizeNumbers(uni::toUtf8(text), uni::toUtf8(lang))));
    return values;
}

MLVerdict numberFidelityML(const std::string& input, const std::string& output, const std::string& lang) {
    const auto values = valueSetML(uni::fromUtf8(input), uni::fromUtf8(lang));
    // Numbers under three digits are left alone: the model rewords small numbers too often to judge.
    for (const auto& number :
         NumberFidelityHelpers::findAll(u"\\d{3,}", withoutSeparators(uni::fromUtf8(output)))) {
        const auto value = readInt(number);
        if (!value) continue; // beyond 64 bits, or not ASCII digits: nothing to compare
        if (!values.count(*value)) return {true, uni::toUtf8(number)};
    }
    return {};
}

} // namespace NumberFidelityGuard
} // namespace quorvel
