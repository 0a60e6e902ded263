// Runs of English number words: the words that may together name one number, amount, time or
// ordinal ("one hundred and five", "seven forty five", "twenty first", "two point five"). Every
// English number pass finds them the same way and takes a run whole or leaves it whole: writing part
// of one in digits ("seven 45", "20 first", "two point 5%") reads as a number nobody said.
#pragma once

#include "Regex.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::english {

using icu::UnicodeString;

enum class RunTokenKind {
    cardinal,     // "one" to "ninety"
    zero,         // "zero"
    scale,        // "hundred" to "trillion"
    ordinal,      // "first" to "ninetieth"; ends a run
    scaleOrdinal, // "hundredth" to "trillionth"; ends a run
    decade,       // "twenties" to "nineties"; ends a run
    andWord,      // "and" after a scale word, before a number ("two hundred and five")
    point,        // "point" before a number word ("two point five")
    oh,           // "oh" as the digit 0, between numbers ("nineteen oh five", "four oh seven")
    digits,       // one to three ASCII digits ("twenty 5"), where runs take digits
};

struct RunToken {
    RunTokenKind kind;
    int64_t value; // 0 for "and", "point" and "oh"
    int32_t start; // UTF-16 offsets of the word in the text
    int32_t end;
};

struct NumberRun {
    std::vector<RunToken> tokens;
    int32_t start() const { return tokens.front().start; }
    int32_t end() const { return tokens.back().end; }
};

// The runs of the text, in order, each of at least one word; words are joined by white space and
// hyphens only. With `withDigits`, numbers of one to three digits join runs as the compound pass
// reads them ("one thousand two hundred 34"); without, digits end a run.
std::vector<NumberRun> numberRuns(const UnicodeString& text, bool withDigits);

// Does [start, end) hold every word of each run it touches?
bool takesWholeRuns(const std::vector<NumberRun>& runs, int32_t start, int32_t end);

// Every match replaced by the callback's result, except a match that would take part of a run of
// number words (without digits): that one stays as it was. A pattern that does not compile, or a
// match that times out, leaves the text unchanged.
UnicodeString replaceWholeRuns(const UnicodeString& text, const UnicodeString& pattern, uint32_t options,
                               const rx::GroupsCallback& callback);

// Values number tokens one at a time as the English passes read them: scale words multiply what
// precedes them, a smaller number is added below a larger one, and two numbers of one rank side by
// side are no sum ("twenty five" is 25, "two three hundred" is no number). An ordinal ends it.
class RunComposer {
public:
    // False from the first token that makes the tokens no number; later tokens are not read.
    bool add(RunTokenKind kind, int64_t value);
    // The value, or nothing when the tokens are no number or leave the 64-bit range (0 when empty).
    std::optional<int64_t> value() const;
    bool isOrdinal() const { return ordinal_; }
    // Scale words of a thousand and more, and the value before the last of them ("fifty" in "fifty
    // million"): a run that ends on its only large scale word can keep that word.
    int largeScales() const { return largeScales_; }
    int64_t countBeforeLastScale() const { return countBeforeLastScale_; }

private:
    bool fail();

    int64_t total_ = 0, current_ = 0;
    int64_t lastLargeScale_ = INT64_MAX;
    int64_t countBeforeLastScale_ = 0;
    int largeScales_ = 0;
    bool failed_ = false, closed_ = false, ordinal_ = false, zero_ = false, seen_ = false;
    bool hundreds_ = false; // a "hundred" said since the last large scale word
};

// The suffix an ordinal's value takes: "st", "nd", "rd" or "th".
UnicodeString ordinalSuffix(int64_t value);

} // namespace quorvel::english
