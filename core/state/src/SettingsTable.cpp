/*
 * Supplies the initial category styles and converts the map to and from JSON for the settings
 * file.
 */
#include "quorvel/core/state/SettingsTable.h"

using nlohmann::json;

namespace quorvel {

CategoryStyles initialCategoryStyles() {
    return {{AppCategory::messaging, WritingStyle::casual},
            {AppCategory::mail, WritingStyle::formal},
            {AppCategory::docs, WritingStyle::general},
            {AppCategory::social, WritingStyle::excited}};
}

std::optional<CategoryStyles> SettingValue<CategoryStyles>::read(const SettingsFile& file, const char* key) {
    const json& stored = file.value(key);
    if (!stored.is_object()) return std::nullopt;
    CategoryStyles styles;
    for (const auto& [name, value] : stored.items()) {
        // One value that is no text rejects the whole map, whereas an unknown name only drops its
        // own pair: Mail:Casual with Social:1 gives nothing, Mail:Casual with Games:Formal gives
        // Mail alone.
        if (!value.is_string()) return std::nullopt;
        const auto category = AppCategories::fromRaw(QString::fromStdString(name));
        const auto style = WritingStyles::fromRaw(QString::fromStdString(value.get<std::string>()));
        if (category && style) styles[*category] = *style;
    }
    return styles;
}

json SettingValue<CategoryStyles>::write(const CategoryStyles& value) {
    // Starts as an object so that an empty map is written as {} and not as null, which reading
    // would reject.
    json styles = json::object();
    for (const auto& [category, style] : value)
        styles[AppCategories::rawValue(category).toStdString()] =
            WritingStyles::rawValue(style).toStdString();
    return styles;
}

} // namespace quorvel
