#include "quorvel/engine/QuorvelPipeline.h"

#include "quorvel/engine/DictionaryCorrector.h"
#include "quorvel/engine/NumwordsML.h"
#include "quorvel/engine/ScaffoldPasses.h"
#include "quorvel/engine/SpokenCommandPass.h"
#include "quorvel/engine/StylePasses.h"

#include "Regex.h"

#include <functional>

namespace quorvel {

using icu::UnicodeString;

namespace {

bool isEnglish(const std::string& lang) {
    return lang == "en";
}

// Runs an English pass over a text in another language with some of that language's words kept out of
// its reach: a marker fused to the front of each match of `keep` makes it a word the pass does not
// know, and is taken off afterwards. The marker is lengthened until the text cannot already hold it.
std::string withWordsKept(const std::string& utf8, const char16_t* keep, uint32_t options,
                          const std::function<std::string(const std::string&)>& pass) {
    const UnicodeString text = uni::fromUtf8(utf8);
    if (!rx::contains(text, keep, options)) return pass(utf8);
    UnicodeString marker(u"qvkeep");
    while (uni::lower(text).indexOf(marker) >= 0)
        marker.append(u'q');
    const UnicodeString hidden = rx::replaceFn(
        text, keep, options, [&](const UnicodeString& word) { return UnicodeString(marker).append(word); });
    const UnicodeString passed = uni::fromUtf8(pass(uni::toUtf8(hidden)));
    return uni::toUtf8(rx::replace(passed, UnicodeString(u"\\b").append(marker), u"", rx::caseInsensitive));
}

// The filler pattern would take these real words: "um" is German "at, around" and Portuguese "one",
// and "mm" right after a number is millimetres in every language.
const char16_t* fillerLookalikes(const std::string& lang) {
    if (lang == "de" || lang == "pt") return u"\\bum\\b|(?<=\\d\\s)mm\\b";
    return u"(?<=\\d\\s)mm\\b";
}

// The lookalikes are kept from the fillers alone: the repeats are read with the real words, so that
// Portuguese "um dois um dois" is read as the number it is.
std::string denoiseFor(const std::string& text, const std::string& lang) {
    return ScaffoldPasses::removeRepeats(
        withWordsKept(text, fillerLookalikes(lang), rx::caseInsensitive, ScaffoldPasses::removeFillers));
}

// "4 oh 7" -> "407" is English: Spanish "2 o 3" means "2 or 3", Portuguese "o" is "the".
std::string cleanupFor(const std::string& text, const std::string& lang) {
    if (isEnglish(lang)) return ScaffoldPasses::cleanup(text);
    return withWordsKept(text, u"\\b(?:oh|o)\\b", 0, ScaffoldPasses::cleanup);
}

} // namespace

std::string_view QuorvelPipeline::passMode(TextCategory category) {
    switch (category) {
    case TextCategory::personal:
        return "quickChat";
    case TextCategory::work:
        return "teamChat";
    case TextCategory::email:
        return "email";
    case TextCategory::other:
        return "longForm";
    case TextCategory::code:
        return "codeTerminal";
    case TextCategory::ai:
        return "aiPrompting";
    }
    return "longForm";
}

std::string QuorvelPipeline::preProcess(const std::string& text, TextCategory /*category*/, bool predigit,
                                        const std::string& lang) const {
    std::string t = denoiseFor(text, lang);
    if (!vocabulary.empty()) {
        std::vector<VocabEntry> entries;
        entries.reserve(vocabulary.size());
        for (const auto& term : vocabulary)
            entries.emplace_back(term);
        t = denoiseFor(DictionaryCorrector::applyVocab(t, entries), lang);
    }
    t = SpokenCommandPass::apply(t);
    t = ScaffoldPasses::joinSpellouts(t, vocabulary);
    if (!predigit) return t;
    if (isEnglish(lang)) {
        t = ScaffoldPasses::spokenDigitSequence(t);
        t = ScaffoldPasses::collapseMarkedSpellout(t, vocabulary);
        t = ScaffoldPasses::joinCompoundNumbers(t);
        return ScaffoldPasses::moneyFormat(t);
    }
    return NumwordsML::digitizeNumbers(t, lang);
}

std::string QuorvelPipeline::postProcess(const std::string& text, TextCategory category, TextStyle style,
                                         const std::string& lang) const {
    const auto mode = passMode(category);
    const bool english = isEnglish(lang);
    std::string t = ScaffoldPasses::stripEmDashes(text, mode);
    if (english) {
        t = ScaffoldPasses::joinCompoundNumbers(t);
        t = ScaffoldPasses::numeralsConservative(t);
        t = ScaffoldPasses::digitizeTimes(t);
        t = ScaffoldPasses::unitsNormalize(t);
        t = ScaffoldPasses::moneyFormat(t);
        t = ScaffoldPasses::joinSpellouts(t, vocabulary);
    }
    t = cleanupFor(t, lang);
    t = ScaffoldPasses::propercase(t, mode, vocabulary);
    if (category == TextCategory::email) {
        if (english && style == TextStyle::formal) t = ScaffoldPasses::expandContractions(t, "email");
        t = ScaffoldPasses::emailLayout(t, "email");
    }
    if (!english) t = NumwordsML::digitizeNumbers(t, lang);
    return StylePasses::applyStyle(t, category, style);
}

std::string QuorvelPipeline::deterministicOnly(const std::string& text, TextCategory category,
                                               TextStyle style, const std::string& lang) const {
    return postProcess(preProcess(text, category, true, lang), category, style, lang);
}

} // namespace quorvel
