// A text field's answers as the protocol gives them (offsets in Unicode code points) turned into what
// the focused field reports (user-perceived characters).
#pragma once

#include "quorvel/core/desktop/FocusInspector.h"

#include <optional>
#include <utility>

namespace quorvel::atspi {

// The UTF-16 index of a code-point offset, within the text: a negative offset is its start, one past
// its end is its end.
qsizetype utf16Index(const QString& text, int codePoints);

// Fills the field's value, caret and selection length from the text and the answers about it.
void describeText(FocusedField& field, const QString& text, std::optional<int> caret,
                  std::optional<std::pair<int, int>> selection);

} // namespace quorvel::atspi
