#include "quorvel/engine/NumwordsML.h"

#include "MultilingualPasses.h"
#include "NumberWords.h"
#include "Unicode.h"

namespace quorvel::NumwordsML {

std::string digitizeNumbers(const std::string& text, const std::string& lang) {
    const icu::UnicodeString code = uni::fromUtf8(lang);
    const auto separator = numwords::sep(code);
    if (text.empty() || !numwords::langConfig(code) || !separator) return text;
    using namespace numwords;
    // The order matters: each pass sees the digits the passes before it wrote, and the cardinal
    // runs take only the number words that the others left as words.
    icu::UnicodeString out = uni::fromUtf8(text);
    out = applyCurrentcy(out, code);
    out = applyDecimals(out, code);
    out = applyClock(out, code);
    out = applyDates(out, code);
    out = applyPercent(out, code);
    out = digitizeCardinalRuns(out, code, *separator);
    out = normalizeMonthCase(out, code);
    return uni::toUtf8(out);
}

} // namespace quorvel::NumwordsML
