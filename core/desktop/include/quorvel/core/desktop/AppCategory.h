// The kinds of application a take's target can be, as the category tables name them and the by-app
// styles store them: the raw value is the display text and what is stored.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quorvel {

enum class AppCategory { messaging, mail, docs, social };

namespace AppCategories {
inline constexpr std::array allCases{AppCategory::messaging, AppCategory::mail, AppCategory::docs,
                                     AppCategory::social};
QString rawValue(AppCategory category);
std::optional<AppCategory> fromRaw(const QString& raw);
} // namespace AppCategories

} // namespace quorvel
