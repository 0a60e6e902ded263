// The output guards' own checks and repairs, and the word tests the repairs share: what
// OutputGuards::applyGuards runs, open to the engine's tests but no part of its public interface.
#pragma once

#include "quorvel/engine/OutputGuards.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace quorvel::guards {

// --- Rejection checks --------------------------------------------------------------------
struct NegatedWords {
    std::set<std::string> all;     // every word of the text, lower-cased
    std::set<std::string> negated; // words within two places of a negator
};
NegatedWords negatedVerbs(const std::string& text);
// A watched verb negated in one text and not in the other, if any.
std::optional<std::string> polarityFlip(const std::string& input, const std::string& output);
// Is the answer so much shorter than the input that it looks cut off? English counts the pieces
// between spaces; other languages count words by Unicode word segmentation, in their own script.
bool truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup);
bool truncationSuspect(const std::string& input, const std::string& output, CleanupLevel cleanup,
                       const std::string& lang);
// Does the output repeat a run of n words that the input does not repeat?
bool duplicateBlock(const std::string& input, const std::string& output, int64_t n);

// --- Repairs (input: the model input; output: the answer as repaired so far) ---------------
GuardResult wordRepair(const std::string& input, const std::string& output);
GuardResult garbleRepair(const std::string& input, const std::string& output);
GuardResult ordinalFix(const std::string& text);
GuardResult nameRepair(const std::string& input, const std::string& output);
// The capitalised words of the input that do not begin a sentence and are no common word.
std::set<std::string> inputProperNouns(const std::string& text);

// --- Word tests the repairs share ------------------------------------------------------------
bool isAllCaps(const std::string& word);
bool editLE1(const std::string& a, const std::string& b);
bool editLE2(const std::string& a, const std::string& b);
int64_t commonPrefix(const std::string& a, const std::string& b);
// The (lower-case) word or its stem under "s", "es", "ed", "ing", "ly" or "d" is an English word.
bool inDictInfl(const std::string& word);

} // namespace quorvel::guards
