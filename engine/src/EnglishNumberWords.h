// The English number words: one lexicon from which the English passes and the number guard build
// their tables and patterns.
#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::english {

enum class NumberKind {
    digit,        // "zero", "oh": digits only inside a run of digits
    unit,         // "one" to "nine"
    teen,         // "ten" to "nineteen"
    tens,         // "twenty" to "ninety"
    scale,        // "hundred", "thousand", "million", "billion", "trillion"
    ordinal,      // "first" to "twentieth", "thirtieth"
    tensOrdinal,  // "fortieth" to "ninetieth": no pass writes them alone
    scaleOrdinal, // "hundredth" to "trillionth": also fractions ("one thousandth of a second")
    decade,       // "twenties" to "nineties"
};

struct NumberWord {
    std::u16string_view word; // lower case
    int64_t value;
    NumberKind kind;
};

// Every word, by kind and then by value.
std::span<const NumberWord> numberWords();

using NumberWordFilter = std::function<bool(const NumberWord&)>;
// The words the filter keeps, in lexicon order.
std::vector<NumberWord> numberWords(const NumberWordFilter& keep);
// Those words joined with "|", for a pattern.
icu::UnicodeString alternation(const NumberWordFilter& keep);
// A filter for the given kinds.
NumberWordFilter ofKind(std::initializer_list<NumberKind> kinds);

} // namespace quorvel::english
