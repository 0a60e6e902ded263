// Whether a few words are a number said aloud in any supported language, for the passes that must not
// take such words for something else (a stutter, say).
#pragma once

#include <unicode/unistr.h>

namespace quorvel {

// True when the white-space separated words of `phrase` are number words of English, Swedish, German,
// Spanish, French or Portuguese (cardinals, English "oh" and "zero", fused German and Swedish words)
// or digits, connectors ("and", "und", "y", …) allowed among them but not alone; case and accents
// ignored. "five five five", "one two one two", "fem fem", "drei und drei" are; "a second a second",
// "page one", "and and" are not.
bool isSpokenNumberPhrase(const icu::UnicodeString& phrase);

} // namespace quorvel
