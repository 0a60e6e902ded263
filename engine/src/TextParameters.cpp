#include "quorvel/engine/TextParameters.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

// Declaration order matters: construction from a raw value takes the first equal entry.
constexpr std::array<std::pair<TextCategory, std::string_view>, 6> kCategories{{
    {TextCategory::personal, "personal"},
    {TextCategory::work, "work"},
    {TextCategory::email, "email"},
    {TextCategory::other, "other"},
    {TextCategory::code, "code"},
    {TextCategory::ai, "ai"},
}};
constexpr std::array<std::pair<TextStyle, std::string_view>, 4> kStyles{{
    {TextStyle::formal, "formal"},
    {TextStyle::casual, "casual"},
    {TextStyle::veryCasual, "very_casual"},
    {TextStyle::excited, "excited"},
}};
constexpr std::array<std::pair<CleanupLevel, std::string_view>, 4> kLevels{{
    {CleanupLevel::off, "off"},
    {CleanupLevel::light, "light"},
    {CleanupLevel::medium, "medium"},
    {CleanupLevel::high, "high"},
}};

template <typename E, size_t N>
std::string_view rawOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [e, raw] : table)
        if (e == value) return raw;
    return {};
}

template <typename E, size_t N>
std::optional<E> fromRaw(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [e, r] : table)
        if (r == raw) return e;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(TextCategory value) {
    return rawOf(kCategories, value);
}
std::string_view rawValue(TextStyle value) {
    return rawOf(kStyles, value);
}
std::string_view rawValue(CleanupLevel value) {
    return rawOf(kLevels, value);
}

std::optional<TextCategory> textCategoryFromRaw(std::string_view raw) {
    return fromRaw(kCategories, raw);
}
std::optional<TextStyle> textStyleFromRaw(std::string_view raw) {
    return fromRaw(kStyles, raw);
}
std::optional<CleanupLevel> cleanupLevelFromRaw(std::string_view raw) {
    return fromRaw(kLevels, raw);
}

} // namespace quorvel
