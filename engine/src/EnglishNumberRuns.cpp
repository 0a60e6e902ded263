#include "EnglishNumberRuns.h"

#include "EnglishNumberWords.h"
#include "Unicode.h"

#include <algorithm>
#include <map>

namespace quorvel::english {

namespace {

struct WordClass {
    RunTokenKind kind;
    int64_t value;
};

const std::map<UnicodeString, WordClass>& runWords() {
    static const std::map<UnicodeString, WordClass> table = [] {
        std::map<UnicodeString, WordClass> out;
        for (const auto& w : numberWords()) {
            const UnicodeString word(w.word.data(), static_cast<int32_t>(w.word.size()));
            switch (w.kind) {
            case NumberKind::digit:
                out.emplace(word, WordClass{word == u"oh" ? RunTokenKind::oh : RunTokenKind::zero, 0});
                break;
            case NumberKind::unit:
            case NumberKind::teen:
            case NumberKind::tens:
                out.emplace(word, WordClass{RunTokenKind::cardinal, w.value});
                break;
            case NumberKind::scale:
                out.emplace(word, WordClass{RunTokenKind::scale, w.value});
                break;
            case NumberKind::ordinal:
            case NumberKind::tensOrdinal:
                out.emplace(word, WordClass{RunTokenKind::ordinal, w.value});
                break;
            case NumberKind::scaleOrdinal:
                out.emplace(word, WordClass{RunTokenKind::scaleOrdinal, w.value});
                break;
            case NumberKind::decade:
                out.emplace(word, WordClass{RunTokenKind::decade, w.value});
                break;
            }
        }
        out.emplace(u"and", WordClass{RunTokenKind::andWord, 0});
        out.emplace(u"point", WordClass{RunTokenKind::point, 0});
        return out;
    }();
    return table;
}

// Word characters as ICU's \b sees them.
bool isWordCharacter(UChar32 c) {
    const int8_t gc = uni::generalCategory(c);
    return uni::isAlphabetic(c) || (U_MASK(gc) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 ||
           c == 0x200C || c == 0x200D;
}

bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A word of the text, classified; nothing when it is no number token.
std::optional<RunToken> classify(const UnicodeString& text, int32_t start, int32_t end, bool withDigits) {
    const UnicodeString word(text, start, end - start);
    bool allDigits = true;
    for (int32_t i = 0; i < word.length() && allDigits; ++i)
        allDigits = isAsciiDigit(word[i]);
    if (allDigits) {
        if (!withDigits || word.length() > 3) return std::nullopt;
        // Digits after "2." or before ".5" belong to a longer number ("2.5 million").
        auto mark = [](char16_t c) { return c == u'.' || c == u','; };
        if (start >= 2 && mark(text[start - 1]) && isAsciiDigit(text[start - 2])) return std::nullopt;
        if (end + 1 < text.length() && mark(text[end]) && isAsciiDigit(text[end + 1])) return std::nullopt;
        int64_t value = 0;
        for (int32_t i = 0; i < word.length(); ++i)
            value = value * 10 + (word[i] - u'0');
        return RunToken{RunTokenKind::digits, value, start, end};
    }
    const auto it = runWords().find(uni::canonicalKey(uni::lower(word)));
    if (it == runWords().end()) return std::nullopt;
    return RunToken{it->second.kind, it->second.value, start, end};
}

// Words join a run across white space and hyphens only.
bool joinable(const UnicodeString& text, int32_t from, int32_t to) {
    if (from >= to) return false;
    for (int32_t i = from; i < to;) {
        const UChar32 c = text.char32At(i);
        if (c != u'-' && !uni::isWhiteSpace(c)) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

bool isOneOf(RunTokenKind kind, std::initializer_list<RunTokenKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

using K = RunTokenKind;

bool canStart(const RunToken& t, const RunToken* next) {
    if (t.kind == K::point) return next && isOneOf(next->kind, {K::cardinal, K::zero, K::oh, K::digits});
    return !isOneOf(t.kind, {K::andWord, K::oh});
}

// Can `t` follow `prev` in one run? `next` is the token after `t` when it is joined to `t`.
bool canJoin(const RunToken& prev, const RunToken& t, const RunToken* next) {
    if (isOneOf(prev.kind, {K::ordinal, K::scaleOrdinal, K::decade})) return false;
    switch (t.kind) {
    case K::cardinal:
    case K::zero:
    case K::scale:
    case K::digits:
        return true;
    case K::andWord:
        return prev.kind == K::scale && next && isOneOf(next->kind, {K::cardinal, K::digits, K::ordinal});
    case K::point:
        return isOneOf(prev.kind, {K::cardinal, K::zero, K::scale, K::digits}) && next &&
               isOneOf(next->kind, {K::cardinal, K::zero, K::oh, K::digits});
    case K::oh:
        // After "point" it is a digit of the fraction ("two point oh"); elsewhere a digit between two.
        return prev.kind == K::point ||
               (isOneOf(prev.kind, {K::cardinal, K::zero, K::digits, K::oh}) && next &&
                (isOneOf(next->kind, {K::zero, K::oh, K::digits}) ||
                 (next->kind == K::cardinal && next->value < 10)));
    case K::ordinal:
        // "twenty first", "one hundred and first", "two hundred fiftieth"; not "eighteen eighteenth".
        return (prev.kind == K::cardinal && prev.value >= 20 && prev.value % 10 == 0 && t.value < 10) ||
               isOneOf(prev.kind, {K::scale, K::andWord});
    case K::scaleOrdinal:
        return isOneOf(prev.kind, {K::cardinal, K::scale});
    case K::decade:
        return prev.kind == K::cardinal && prev.value >= 10;
    }
    return false;
}

// Can this value follow what the number holds below its last large scale word? Only at the start,
// after a hundred ("two hundred 34") or as the ones after a round ten ("twenty 5").
bool extendsCurrent(int64_t current, int64_t value) {
    if (current == 0) return true;
    const int64_t belowHundred = current % 100;
    return (belowHundred == 0 && value < 100) || (belowHundred >= 20 && belowHundred % 10 == 0 && value < 10);
}

} // namespace

std::vector<NumberRun> numberRuns(const UnicodeString& text, bool withDigits) {
    // Every word, number token or not: a word that is none breaks the run it stands in.
    std::vector<std::optional<RunToken>> words;
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (!isWordCharacter(c)) {
            i += U16_LENGTH(c);
            continue;
        }
        const int32_t start = i;
        while (i < text.length() && isWordCharacter(c = text.char32At(i)))
            i += U16_LENGTH(c);
        words.push_back(classify(text, start, i, withDigits));
        spans.emplace_back(start, i);
    }
    std::vector<NumberRun> runs;
    NumberRun current;
    auto close = [&] {
        if (!current.tokens.empty()) runs.push_back(std::move(current));
        current = {};
    };
    for (size_t i = 0; i < words.size(); ++i) {
        if (!words[i]) {
            close();
            continue;
        }
        const RunToken& t = *words[i];
        const RunToken* next = nullptr;
        if (i + 1 < words.size() && words[i + 1] && joinable(text, t.end, words[i + 1]->start))
            next = &*words[i + 1];
        const bool follows = !current.tokens.empty() && current.tokens.back().end == spans[i - 1].second &&
                             joinable(text, current.tokens.back().end, t.start);
        if (!follows || !canJoin(current.tokens.back(), t, next)) {
            close();
            if (!canStart(t, next)) continue;
        }
        current.tokens.push_back(t);
    }
    close();
    return runs;
}

bool takesWholeRuns(const std::vector<NumberRun>& runs, int32_t start, int32_t end) {
    auto it = std::lower_bound(runs.begin(), runs.end(), start,
                               [](const NumberRun& run, int32_t at) { return run.end() <= at; });
    for (; it != runs.end() && it->start() < end; ++it)
        if (it->start() < start || it->end() > end) return false;
    return true;
}

UnicodeString replaceWholeRuns(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                               const rx::GroupsCallback& callback) {
    const auto regex = rx::Regex::compile(pattern, options);
    std::vector<rx::Match> matches;
    if (!regex || !regex->findAll(text, matches) || matches.empty()) return text;
    const auto runs = numberRuns(text, false);
    UnicodeString out;
    int32_t cursor = 0;
    for (const auto& m : matches) {
        const rx::Range& whole = m.whole();
        out.append(text, cursor, whole.start - cursor);
        if (takesWholeRuns(runs, whole.start, whole.end)) {
            std::vector<UnicodeString> groups;
            for (size_t g = 0; g < m.groups.size(); ++g)
                groups.push_back(rx::groupText(text, m, g));
            out.append(callback(groups));
        } else {
            out.append(text, whole.start, whole.length());
        }
        cursor = whole.end;
    }
    out.append(text, cursor, text.length() - cursor);
    return out;
}

bool RunComposer::fail() {
    failed_ = true;
    return false;
}

bool RunComposer::add(RunTokenKind kind, int64_t value) {
    if (failed_) return false;
    if (kind == K::andWord) return true;
    if (closed_ || zero_) return fail();
    switch (kind) {
    case K::zero:
        if (seen_) return fail();
        zero_ = seen_ = true;
        return true;
    case K::scale: {
        const int64_t multiplier = current_ > 1 ? current_ : 1;
        int64_t scaled = 0;
        if (__builtin_mul_overflow(value, multiplier, &scaled)) return fail();
        seen_ = true;
        if (value == 100) {
            // "twelve hundred" and "nine hundred hundred" multiply; "three hundred five hundred" is two
            // numbers, a range perhaps, and no 30500.
            if (hundreds_ && current_ % 100 != 0) return fail();
            current_ = scaled;
            hundreds_ = true;
            return true;
        }
        // A second "thousand" in one number, or a "million" after it, makes it no number.
        if (value >= lastLargeScale_ || __builtin_add_overflow(total_, scaled, &total_)) return fail();
        countBeforeLastScale_ = multiplier;
        current_ = 0;
        hundreds_ = false;
        lastLargeScale_ = value;
        ++largeScales_;
        return true;
    }
    case K::ordinal:
        closed_ = ordinal_ = true;
        [[fallthrough]];
    case K::cardinal:
    case K::digits:
        seen_ = true;
        if (!extendsCurrent(current_, value) || __builtin_add_overflow(current_, value, &current_))
            return fail();
        return true;
    default:
        return fail();
    }
}

std::optional<int64_t> RunComposer::value() const {
    int64_t result = 0;
    if (failed_ || __builtin_add_overflow(total_, current_, &result)) return std::nullopt;
    return result;
}

UnicodeString ordinalSuffix(int64_t value) {
    const int64_t lastTwo = value % 100;
    if (lastTwo >= 11 && lastTwo <= 13) return u"th";
    switch (value % 10) {
    case 1:
        return u"st";
    case 2:
        return u"nd";
    case 3:
        return u"rd";
    default:
        return u"th";
    }
}

} // namespace quorvel::english
