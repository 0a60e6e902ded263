// Reading a whole text as a number, independent of locale: the text must be consumed completely, with
// no leading white space; only the ASCII digits 0 to 9 are digits.
#pragma once

#include "Unicode.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

template <typename T> std::optional<T> readNumber(const icu::UnicodeString& text) {
    const std::string utf8 = uni::toUtf8(text);
    if (utf8.empty()) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    if (error != std::errc() || end != utf8.data() + utf8.size()) return std::nullopt;
    return value;
}

// A real number; a value out of the double range does not read.
inline std::optional<double> readReal(const icu::UnicodeString& text) {
    return readNumber<double>(text);
}
// A base-10 integer that fits in 64 bits.
inline std::optional<int64_t> readInt(const icu::UnicodeString& text) {
    return readNumber<int64_t>(text);
}

} // namespace quorvel
