// Building an enumeration from its stored raw value: the whole text compared exactly.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

template <class Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N>& cases, QString (*rawValue)(Enum),
                                 const QString& text) {
    for (const Enum value : cases)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace quorvel
