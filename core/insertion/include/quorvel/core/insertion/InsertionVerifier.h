// Whether a paste landed, judged from the focused field's length before and after it.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::InsertionVerifier {

enum class Result { inserted, unknown, notInserted };

// Lengths in user-perceived characters; none where the field's text could not be read.
Result verifyInsertion(const QString& text, std::optional<int> previousLength,
                       std::optional<int> currentLength, int replacedSelectionLength);

} // namespace quorvel::InsertionVerifier
