// The order of the checks and repairs on a model answer, and the rejection checks of their own:
// negation, truncation, duplication, currency and code fences.
#include "quorvel/engine/OutputGuards.h"

#include "GuardChecks.h"

#include "quorvel/engine/NumberFidelityGuard.h"

#include "Regex.h"
#include "WordTokens.h"

#include <map>
#include <unordered_set>

namespace quorvel {

using icu::UnicodeString;

namespace {

// Decides whether a model answer is kept, repaired or thrown away. applyGuards first compares the
// untouched answer with the model input, and the first check that fails returns the fallback text
// with one flag naming the reason. An answer that passes them goes through the repairs, each
// working on the text the one before it left and adding its flags. English and the other languages
// take different checks and repairs, while the fence check, the "@" and name repairs and the
// ordinal fix serve both. The negation and repetition checks compare lower-cased words, so a
// change of case alone does not trip them.
const std::unordered_set<std::string>& negators() {
    static const std::unordered_set<std::string> words = {
        "not",       "don't",    "dont",     "won't",   "wont",     "can't",   "cant",
        "isn't",     "isnt",     "doesn't",  "doesnt",  "didn't",   "didnt",   "never",
        "shouldn't", "shouldnt", "wouldn't", "wouldnt", "couldn't", "couldnt", "no",
    };
    return words;
}

// Verbs whose negation flips what the speaker asked for.
const std::vector<std::string>& polarityWatch() {
    // The order matters when several verbs flip: polarityFlip returns the first one in this list,
    // and that verb ends up in the flag.
    static const std::vector<std::string> words = {
        "need",   "needs", "want",   "wants",   "fix",     "go",    "going", "come",
        "coming", "send",  "ship",   "work",    "works",   "have",  "has",   "lift",
        "open",   "close", "cancel", "confirm", "approve", "ready", "fine",
    };
    return words;
}

std::vector<std::string> lowerWords(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& w : wordTokens(uni::fromUtf8(text)))
        out.push_back(uni::toUtf8(uni::lower(w)));
    return out;
}

// Words split at the space character only, empty pieces dropped.
size_t spaceSeparatedCount(const std::string& text) {
    size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == ' ')
            inWord = false;
        else if (!inWord)
            inWord = true, ++count;
    }
    return count;
}

// The runs of n words that a text says more than once (overlapping occurrences count).
std::set<std::string> repeatedRuns(const std::string& text, size_t n) {
    std::set<std::string> seen, repeated;
    const auto words = lowerWords(text);
    // With n at 0 the loop below would also run at i == words.size() and read past the end.
    if (n == 0 || words.size() < n) return repeated;
    for (size_t i = 0; i + n <= words.size(); ++i) {
        std::string run = words[i];
        for (size_t k = 1; k < n; ++k)
            run += ' ' + words[i + k];
        // insert() reports false when the run is already in the set. With n = 2, "go go go" gives
        // "go go" at 0 and again at 1, so it is repeated.
        if (!seen.insert(run).second) repeated.insert(run);
    }
    return repeated;
}

bool matches(const std::string& text, const char16_t* pattern, uint32_t options = 0) {
    return rx::contains(uni::fromUtf8(text), pattern, options);
}

void append(std::vector<std::string>& flags, const std::vector<std::string>& more) {
    flags.insert(flags.end(), more.begin(), more.end());
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

} // namespace

guards::NegatedWords guards::negatedVerbs(const std::string& text) {
    NegatedWords result;
    const auto words = lowerWords(text);
    result.all.insert(words.begin(), words.end());
    for (size_t i = 0; i < words.size(); ++i) {
        if (!negators().count(words[i])) continue;
        // The window is two words to each side, cut at the ends of the text. In "i do not need to
        // go" the negator is at 2, so words 0 to 4 count and "need" is negated, while "go" at 5 is
        // not. Neighbours of every kind are stored; polarityFlip picks out the watched verbs.
        const size_t from = i >= 2 ? i - 2 : 0, to = std::min(i + 2, words.size() - 1);
        for (size_t j = from; j <= to; ++j)
            if (j != i) result.negated.insert(words[j]);
    }
    return result;
}

std::optional<std::string> guards::polarityFlip(const std::string& input, const std::string& output) {
    const auto in = negatedVerbs(input), out = negatedVerbs(output);
    for (const auto& verb : polarityWatch()) {
        // A verb missing from either text is no flip, so a dropped or reworded verb passes here.
        // "don't send it" against "send it" does return "send": both have the verb, and one side
        // negates it.
        if (!in.all.count(verb) || !out.all.count(verb)) continue;
        if (in.negated.count(verb) != out.negated.count(verb)) return verb;
    }
    return std::nullopt;
}

namespace {

// Words with which a speaker corrects themselves, so that a shorter answer is expected.
const char16_t* selfCorrectionCue(const std::string& lang) {
    static const std::map<std::string, const char16_t*> cues = {
        {"en", u"\\b(no,?\\s*wait|no\\s*weight|sorry|i mean|scratch that|actually|make it|rather)\\b"},
        {"sv", u"\\b(nej,?\\s*vänta|förlåt|jag menar|stryk det|eller snarare|egentligen)\\b"},
        {"de", u"\\b(nein,?\\s*warte|sorry|entschuldigung|ich meine|streich das|eigentlich|vielmehr)\\b"},
        {"es", u"\\b(no,?\\s*espera|perdón|perdona|quiero decir|mejor dicho|borra eso|en realidad)\\b"},
        {"fr", u"\\b(non,?\\s*attends|pardon|désolé|je veux dire|plutôt|en fait|efface ça)\\b"},
        {"pt", u"\\b(não,?\\s*espera|desculpa|quer dizer|quero dizer|aliás|na verdade|apaga isso)\\b"},
    };
    const auto it = cues.find(lang);
    return it == cues.end() ? nullptr : it->second;
}

bool tooShort(size_t inCount, size_t outCount, bool cue, CleanupLevel cleanup) {
    // Texts of up to 11 words are never suspect, since dropping a few fillers already moves their
    // ratio a lot. This also keeps the division below away from zero.
    if (inCount <= 11) return false;
    const double ratio = static_cast<double>(outCount) / static_cast<double>(inCount);
    switch (cleanup) {
    case CleanupLevel::light:
        // A self-correction in the input lowers the bar, because the withdrawn words should
        // vanish. For 20 words in, 12 out (0.60) is suspect without a cue, and with one it takes 5
        // (0.25).
        return ratio < (cue ? 0.30 : 0.62);
    case CleanupLevel::medium:
        // Medium cleanup may cut more: of 20 words, 8 left (0.40) pass and 7 do not. A cue
        // switches the check off altogether.
        return !cue && ratio < 0.40;
    case CleanupLevel::off:
    case CleanupLevel::high:
        return false;
    }
    return false;
}

} // namespace

bool guards::truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup) {
    return tooShort(spaceSeparatedCount(input), spaceSeparatedCount(output),
                    matches(input, selfCorrectionCue("en"), rx::caseInsensitive), cleanup);
}

bool guards::truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup,
                               const std::string& lang) {
    // English counts pieces between spaces, the other languages use uni::wordCount, so the two
    // overloads can count the same text differently.
    if (lang == "en") return truncationSuspect(input, output, cleanup);
    const char16_t* cue = selfCorrectionCue(lang);
    const auto words = [](const std::string& text) {
        return static_cast<size_t>(uni::wordCount(uni::fromUtf8(text)));
    };
    // A language without a cue list gives null, which must not reach matches(); it counts as no
    // cue, so the stricter limit applies.
    return tooShort(words(input), words(output), cue && matches(input, cue, rx::caseInsensitive), cleanup);
}

bool guards::duplicateBlock(const std::string& input, const std::string& output, int64_t n) {
    // Tested before the casts below, which would turn a negative n into a huge size_t.
    if (n < 0) return false;
    // What the speaker said twice may stay twice: a run counts against the answer only if the
    // input does not repeat it as well.
    const auto inRepeats = repeatedRuns(input, static_cast<size_t>(n));
    for (const auto& run : repeatedRuns(output, static_cast<size_t>(n)))
        if (!inRepeats.count(run)) return true;
    return false;
}

GuardResult OutputGuards::applyGuards(const std::string& modelInput, const std::string& modelOutput,
                                      TextCategory /*category*/, TextStyle style, const std::string& fallback,
                                      CleanupLevel cleanup, const std::string& lang) {
    using namespace guards;
    // The fallback is returned as it came, without any of the repairs below.
    const auto reject = [&](std::string flag) { return GuardResult{fallback, {std::move(flag)}}; };
    const bool english = lang == "en";
    if (english) {
        if (const auto suspects = NumberFidelityGuard::suspectNumbers(modelInput, modelOutput);
            !suspects.empty())
            return reject("number_fallback:" + joined(suspects, ","));
        if (const auto verb = polarityFlip(modelInput, modelOutput))
            return reject("polarity_fallback:" + *verb);
        if (truncationSuspect(modelInput, modelOutput, cleanup)) return reject("truncation_fallback");
        if (duplicateBlock(modelInput, modelOutput, 6)) return reject("duplicate_fallback");
        // A currency sign needs a sign or a currency word in the input: "$20" for "20 bucks"
        // passes, but "€20" for a bare "20" is rejected.
        if (matches(modelOutput, u"[$€£]") &&
            !matches(modelInput, u"[$€£]|\\b(dollars?|bucks?|euros?|pounds?|krona|kronor|cents?|usd|eur)\\b",
                     rx::caseInsensitive))
            return reject("currency_fallback");
    } else {
        if (const auto verdict = NumberFidelityGuard::numberFidelityML(modelInput, modelOutput, lang);
            verdict.violation)
            return reject("number_ml_fallback:" + verdict.value.value_or(""));
        if (truncationSuspect(modelInput, modelOutput, cleanup, lang)) return reject("truncation_fallback");
        if (duplicateBlock(modelInput, modelOutput, 6)) return reject("duplicate_fallback");
    }
    if (modelOutput.find("```") != std::string::npos && modelInput.find("```") == std::string::npos)
        return reject("fence_fallback");

    GuardResult result{modelOutput, {}};
    // The flag is added once, and only if the text changed, however many places the pattern
    // matched.
    const auto replaceOnce = [&](const char16_t* pattern, const char16_t* templ, const char* flag) {
        const std::string replaced = uni::toUtf8(rx::replace(uni::fromUtf8(result.text), pattern, templ));
        if (replaced == result.text) return;
        result.text = replaced;
        result.flags.push_back(flag);
    };
    // Each step gets the original input for comparison but the current text to repair, so later
    // steps see earlier fixes.
    const auto repair = [&](GuardResult (*step)(const std::string&, const std::string&)) {
        auto repaired = step(modelInput, result.text);
        result.text = std::move(repaired.text);
        append(result.flags, repaired.flags);
    };
    // The part after the space must contain a dot between word characters: "x@ y.z" is joined, "x@
    // y" is left alone.
    replaceOnce(u"(\\w)@ (\\w+(?:\\.\\w+)+)", u"$1@$2", "email_space_repair");
    repair(nameRepair);
    if (english) {
        // The stricter repair goes first. garbleRepair accepts a mere shared beginning, so it
        // should see only the words that a close spelling match could not settle.
        repair(wordRepair);
        repair(garbleRepair);
        // The lookahead lets "i" and "i'm" through but leaves "i-beam" and "i/o" alone. Very
        // casual style keeps its lower-case "i".
        if (style != TextStyle::veryCasual) replaceOnce(u"\\bi\\b(?=[\\s,.!?';:]|$)", u"I", "bare_i");
    }
    auto ordinals = ordinalFix(result.text);
    result.text = std::move(ordinals.text);
    append(result.flags, ordinals.flags);
    return result;
}

std::string OutputGuards::apply(const std::string& modelInput, const std::string& modelOutput,
                                TextCategory category, TextStyle style, const std::string& fallback,
                                CleanupLevel cleanup) const {
    return applyGuards(modelInput, modelOutput, category, style, fallback, cleanup, "en").text;
}

} // namespace quorvel
