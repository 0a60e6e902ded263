// How a take's text reaches the focused field: pasted through the clipboard, or typed key by key. The
// raw value is the display text and what is stored.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

enum class InsertMethod { paste, type };

namespace InsertMethods {
inline constexpr std::array allCases{InsertMethod::paste, InsertMethod::type};
QString rawValue(InsertMethod method);
std::optional<InsertMethod> fromRaw(const QString& raw);
} // namespace InsertMethods

} // namespace quorvel
