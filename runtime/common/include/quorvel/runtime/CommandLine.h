#pragma once
// Numbers given on a tool's command line. atoi reads "8x" as 8, "x" as 0 and wraps big values;
// these take the whole argument or nothing.
#include <charconv>
#include <cstring>
#include <optional>

namespace quorvel::runtime {

// The whole of `text` as a decimal integer in [lowest, highest], or nothing.
inline std::optional<int> parseCount(const char* text, int lowest, int highest) {
    if (!text) return std::nullopt;
    const char* end = text + std::strlen(text);
    long long value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || stop != end || stop == text || value < lowest || value > highest)
        return std::nullopt;
    return int(value);
}

} // namespace quorvel::runtime
