// What the style passes open to the engine's tests.
#pragma once

#include <string>

namespace quorvel::StylePasses {

// Must lower-casing leave this token alone? True for all-capital words ("NASA", "A1"), inner
// capitals ("iPhone"), addresses ("@", "://", "www."), once surrounding punctuation is stripped.
bool isProtectedToken(const std::string& token);

} // namespace quorvel::StylePasses
