// The last check between a polish model's answer and the user. The answer is compared with the text
// the model was given and is either rejected (the caller's fallback text and one flag naming why) or
// accepted and repaired (one flag per repair).
//
// Rejection flags: "number_fallback:<numbers>", "number_ml_fallback:<number>", "polarity_fallback:<verb>",
// "truncation_fallback", "duplicate_fallback", "currency_fallback", "fence_fallback".
// Repair flags, in the order the repairs run: "email_space_repair", "name_case:<w>-><noun>",
// "name_fix:<w>-><noun>", "word_fix:<w>-><r>", "garble_fix:<w>-><r>", "bare_i", "ordinal_fix".
// The checks and repairs themselves are the engine's own (GuardChecks.h).
#pragma once

#include "quorvel/engine/TextParameters.h"

#include <string>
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
};

} // namespace quorvel
