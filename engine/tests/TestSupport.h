// Helpers shared by the engine's tests.
#pragma once

#include "Unicode.h"

#include <ostream>
#include <string>

U_NAMESPACE_BEGIN
// Lets GoogleTest print ICU strings in failure messages.
inline void PrintTo(const UnicodeString& s, std::ostream* os) {
    *os << '"' << quorvel::uni::toUtf8(s) << '"';
}
U_NAMESPACE_END

namespace quorvel::test {
// The code points as written: a decomposed literal stays decomposed here, unlike at the engine's entry.
inline icu::UnicodeString u(const std::string& utf8) {
    return uni::decodeUtf8(utf8);
}
inline std::string s(const icu::UnicodeString& text) {
    return uni::toUtf8(text);
}
} // namespace quorvel::test
