/*
 * Judges a paste by comparing field lengths, reporting notInserted only when no known selection
 * could explain an unchanged length.
 */
#include "quorvel/core/insertion/InsertionVerifier.h"

namespace quorvel {

InsertionVerifier::Result InsertionVerifier::verifyInsertion(const QString& text,
                                                             std::optional<int> previousLength,
                                                             std::optional<int> currentLength,
                                                             int replacedSelectionLength) {
    if (!previousLength || !currentLength) return Result::unknown;
    if (*currentLength > *previousLength) return Result::inserted;
    // At 12 characters before and after, selection 0 gives notInserted; selection 5 gives unknown,
    // since five new characters may have replaced it.
    if (*currentLength == *previousLength && replacedSelectionLength == 0 && !text.isEmpty()) {
        return Result::notInserted;
    }
    return Result::unknown;
}

} // namespace quorvel
