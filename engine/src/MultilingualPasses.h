// The passes of the multilingual number chain (Swedish, German, Spanish, French, Portuguese), in the
// order NumwordsML::digitizeNumbers runs them, and the match-by-match replacement they share.
// Each pass takes a text and a language code (exact, lower case) and never fails: an unknown code, a
// pattern that does not compile or a number that cannot be valued leaves the text as it was.
#pragma once

#include "Regex.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel::numwords {

using icu::UnicodeString;

// One match as a transform sees it: groups by name, absent ones told apart from empty ones.
struct MatchView {
    const UnicodeString& text; // the text as it was before this pattern ran
    const rx::Match& match;
    const rx::Regex& regex;

    UnicodeString whole() const;
    std::optional<UnicodeString> group(const char16_t* name) const;
};

using MatchTransform = std::function<UnicodeString(const MatchView&)>;

// Every match of the pattern (compiled case-insensitively) replaced by the transform's result.
UnicodeString replaceMatches(const UnicodeString& text, const UnicodeString& pattern,
                             const MatchTransform& transform);

// The same for a pattern whose every match holds a match of `keyword` (a money, percent or decimal
// word) with at most a run of number words on either side: only the text near the keyword's
// matches is searched, so that a long row of number words is not read again from each of its words.
UnicodeString replaceMatchesNear(const UnicodeString& text, const UnicodeString& keyword,
                                 const UnicodeString& pattern, const MatchTransform& transform);

// The decimal word of the language as a pattern fragment ("komma", "v[íi]rgula"); empty for others.
UnicodeString decimalWordAlt(const UnicodeString& lang);
// "A <decimal word> B" in digits, where A is a number in words or digits and B digit words, perhaps
// followed by a large scale word that stays ("2,5", "2,5 Millionen"); nothing for any other A or B.
std::optional<UnicodeString> writtenDecimal(const UnicodeString& a, const UnicodeString& b,
                                            const UnicodeString& lang);
// Is [start, end) one side of a decimal, with a number on the decimal word's other side ("fünfzig" in
// "zwei Komma fünfzig")? Such a number is the decimal pass's to write whole or leave whole.
bool besideDecimalWord(const UnicodeString& text, int32_t start, int32_t end, const UnicodeString& lang);

UnicodeString applyCurrentcy(const UnicodeString& text, const UnicodeString& lang);
UnicodeString applyDecimals(const UnicodeString& text, const UnicodeString& lang);
UnicodeString applyClock(const UnicodeString& text, const UnicodeString& lang);
UnicodeString applyDates(const UnicodeString& text, const UnicodeString& lang);
UnicodeString applyPercent(const UnicodeString& text, const UnicodeString& lang);
UnicodeString digitizeCardinalRuns(const UnicodeString& text, const UnicodeString& lang,
                                   const UnicodeString& separator);
UnicodeString normalizeMonthCase(const UnicodeString& text, const UnicodeString& lang);

// Month and weekday names and ordinals as pattern alternations ("" for a language without them).
UnicodeString monthAlt(const UnicodeString& lang);
UnicodeString weekdayAlt(const UnicodeString& lang);
UnicodeString svOrdAlt();
std::optional<int64_t> deOrdinalValue(const UnicodeString& word);

// A run of number words that does not compose as a whole ("tjugo tre tjugo tre"), as the numbers said
// one after another: the text before the last of them with the others in digits ("23 "), and the
// last one's value (23), for a pass that writes it with its money or percent word. Nothing when the
// run composes or does not split.
struct NumbersOfRun {
    UnicodeString head;
    int64_t last;
};
std::optional<NumbersOfRun> splitRunIntoNumbers(const UnicodeString& run, const UnicodeString& lang);

// Gaps and words alternating, gap first and last: joining them gives the text back.
std::vector<UnicodeString> tokSplit(const UnicodeString& text);

} // namespace quorvel::numwords
