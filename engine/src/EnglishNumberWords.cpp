#include "EnglishNumberWords.h"

#include <algorithm>
#include <array>

namespace quorvel::english {

namespace {

using enum NumberKind;

constexpr std::array kWords = {
    NumberWord{u"zero", 0, digit},
    NumberWord{u"oh", 0, digit},
    NumberWord{u"one", 1, unit},
    NumberWord{u"two", 2, unit},
    NumberWord{u"three", 3, unit},
    NumberWord{u"four", 4, unit},
    NumberWord{u"five", 5, unit},
    NumberWord{u"six", 6, unit},
    NumberWord{u"seven", 7, unit},
    NumberWord{u"eight", 8, unit},
    NumberWord{u"nine", 9, unit},
    NumberWord{u"ten", 10, teen},
    NumberWord{u"eleven", 11, teen},
    NumberWord{u"twelve", 12, teen},
    NumberWord{u"thirteen", 13, teen},
    NumberWord{u"fourteen", 14, teen},
    NumberWord{u"fifteen", 15, teen},
    NumberWord{u"sixteen", 16, teen},
    NumberWord{u"seventeen", 17, teen},
    NumberWord{u"eighteen", 18, teen},
    NumberWord{u"nineteen", 19, teen},
    NumberWord{u"twenty", 20, tens},
    NumberWord{u"thirty", 30, tens},
    NumberWord{u"forty", 40, tens},
    NumberWord{u"fifty", 50, tens},
    NumberWord{u"sixty", 60, tens},
    NumberWord{u"seventy", 70, tens},
    NumberWord{u"eighty", 80, tens},
    NumberWord{u"ninety", 90, tens},
    NumberWord{u"hundred", 100, scale},
    NumberWord{u"thousand", 1000, scale},
    NumberWord{u"million", 1000000, scale},
    NumberWord{u"billion", 1000000000, scale},
    NumberWord{u"trillion", 1000000000000, scale},
    NumberWord{u"first", 1, ordinal},
    NumberWord{u"second", 2, ordinal},
    NumberWord{u"third", 3, ordinal},
    NumberWord{u"fourth", 4, ordinal},
    NumberWord{u"fifth", 5, ordinal},
    NumberWord{u"sixth", 6, ordinal},
    NumberWord{u"seventh", 7, ordinal},
    NumberWord{u"eighth", 8, ordinal},
    NumberWord{u"ninth", 9, ordinal},
    NumberWord{u"tenth", 10, ordinal},
    NumberWord{u"eleventh", 11, ordinal},
    NumberWord{u"twelfth", 12, ordinal},
    NumberWord{u"thirteenth", 13, ordinal},
    NumberWord{u"fourteenth", 14, ordinal},
    NumberWord{u"fifteenth", 15, ordinal},
    NumberWord{u"sixteenth", 16, ordinal},
    NumberWord{u"seventeenth", 17, ordinal},
    NumberWord{u"eighteenth", 18, ordinal},
    NumberWord{u"nineteenth", 19, ordinal},
    NumberWord{u"twentieth", 20, ordinal},
    NumberWord{u"thirtieth", 30, ordinal},
    NumberWord{u"fortieth", 40, tensOrdinal},
    NumberWord{u"fiftieth", 50, tensOrdinal},
    NumberWord{u"sixtieth", 60, tensOrdinal},
    NumberWord{u"seventieth", 70, tensOrdinal},
    NumberWord{u"eightieth", 80, tensOrdinal},
    NumberWord{u"ninetieth", 90, tensOrdinal},
    NumberWord{u"hundredth", 100, scaleOrdinal},
    NumberWord{u"thousandth", 1000, scaleOrdinal},
    NumberWord{u"millionth", 1000000, scaleOrdinal},
    NumberWord{u"billionth", 1000000000, scaleOrdinal},
    NumberWord{u"trillionth", 1000000000000, scaleOrdinal},
    NumberWord{u"twenties", 20, decade},
    NumberWord{u"thirties", 30, decade},
    NumberWord{u"forties", 40, decade},
    NumberWord{u"fifties", 50, decade},
    NumberWord{u"sixties", 60, decade},
    NumberWord{u"seventies", 70, decade},
    NumberWord{u"eighties", 80, decade},
    NumberWord{u"nineties", 90, decade},
};

} // namespace

std::span<const NumberWord> numberWords() {
    return kWords;
}

std::vector<NumberWord> numberWords(const NumberWordFilter& keep) {
    std::vector<NumberWord> out;
    std::copy_if(kWords.begin(), kWords.end(), std::back_inserter(out), keep);
    return out;
}

icu::UnicodeString alternation(const NumberWordFilter& keep) {
    icu::UnicodeString out;
    for (const auto& w : numberWords(keep)) {
        if (!out.isEmpty()) out.append(u'|');
        out.append(w.word.data(), static_cast<int32_t>(w.word.size()));
    }
    return out;
}

NumberWordFilter ofKind(std::initializer_list<NumberKind> kinds) {
    return [wanted = std::vector<NumberKind>(kinds)](const NumberWord& w) {
        return std::find(wanted.begin(), wanted.end(), w.kind) != wanted.end();
    };
}

} // namespace quorvel::english
