// The last check between a polish model's answer and the user. The answer is compared with the text
// the model was given and is either rejected (the caller's fallback text and one flag naming why) or
// accepted and repaired (one flag per repair).
//
// Rejection flags: "number_fallback:<numbers>", "number_ml_fallback:<number>", "polarity_fallback:<verb>",
// "truncation_fallback", "duplicate_fallback", "currency_fallback", "fence_fallback".
// Repair flags, in the order the repairs run: "email_space_repair", "name_case:<w>-><noun>",
// "name_fix:<w>-><noun>", "word_fix:<w>-><r>", "garble_fix:<w>-><r>", "bare_i", "ordinal_fix".
#pragma once

#include "quorvel/engine/TextParameters.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

struct GuardResult {
    std::string text;
    std::vector<std::string> flags; // in the order they arose
};

struct OutputGuards {
    // Only the language code "en" (exactly) selects the English checks and repairs; every language
    // has the number, length, duplication and fence checks. The category has no effect on the result.
    static GuardResult applyGuards(const std::string& modelInput, const std::string& modelOutput,
                                   TextCategory category, TextStyle style, const std::string& fallback,
                                   CleanupLevel cleanup, const std::string& lang);
    // applyGuards in English, the text only.
    std::string apply(const std::string& modelInput, const std::string& modelOutput, TextCategory category,
                      TextStyle style, const std::string& fallback, CleanupLevel cleanup) const;

    // --- Rejection checks --------------------------------------------------------------------
    struct NegatedWords {
        std::set<std::string> all;     // every word of the text, lower-cased
        std::set<std::string> negated; // words within two places of a negator
    };
    static NegatedWords negatedVerbs(const std::string& text);
    // A watched verb negated in one text and not in the other, if any.
    static std::optional<std::string> polarityFlip(const std::string& input, const std::string& output);
    // Is the answer so much shorter than the input that it looks cut off? English counts the pieces
    // between spaces; other languages count words by Unicode word segmentation, in their own script.
    static bool truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup);
    static bool truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup,
                                  const std::string& lang);
    // Does the output repeat a run of n words that the input does not repeat?
    static bool duplicateBlock(const std::string& input, const std::string& output, int64_t n);

    // --- Repairs (input: the model input; output: the answer as repaired so far) ---------------
    static GuardResult wordRepair(const std::string& input, const std::string& output);
    static GuardResult garbleRepair(const std::string& input, const std::string& output);
    static GuardResult ordinalFix(const std::string& text);
    static GuardResult nameRepair(const std::string& input, const std::string& output);
    // The capitalised words of the input that do not begin a sentence and are no common word.
    static std::set<std::string> inputProperNouns(const std::string& text);

    // --- Word tests the repairs share ------------------------------------------------------------
    static bool isAllCaps(const std::string& word);
    static bool editLE1(const std::string& a, const std::string& b);
    static bool editLE2(const std::string& a, const std::string& b);
    static int64_t commonPrefix(const std::string& a, const std::string& b);
    // The (lower-case) word or its stem under "s", "es", "ed", "ing", "ly" or "d" is an English word.
    static bool inDictInfl(const std::string& word);
};

} // namespace quorvel
