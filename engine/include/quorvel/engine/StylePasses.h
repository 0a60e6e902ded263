// The surface of a writing style on finished text: sentence capitals, a closing period, the comma
// after an opening greeting, lower case for a very casual register, "!" for an excited one.
#pragma once

#include "quorvel/engine/TextParameters.h"

#include <string>

namespace quorvel::StylePasses {

// The text finished in the style. Code and blank text come back unchanged.
std::string applyStyle(const std::string& text, TextCategory category, TextStyle style);

} // namespace quorvel::StylePasses
