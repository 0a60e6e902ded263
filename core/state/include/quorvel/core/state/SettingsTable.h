// Every persisted setting of the application state, once: its getter's name, its setter's name after
// "set", its type, its key in the settings file and its default. AppState declares a field, a getter and
// a setter for each, reads each when it starts and writes them all on every change, so adding a
// setting is one line here (and, for a type not yet used, a SettingValue of its own below).
//
//   X(name, Name, Type, "key", default)
#pragma once

#include "quorvel/core/desktop/AppCategory.h"
#include "quorvel/core/desktop/KeySpec.h"
#include "quorvel/core/insertion/InsertMethod.h"
#include "quorvel/core/state/StateEnums.h"
#include "quorvel/core/stores/RecordingRetention.h"
#include "quorvel/core/stores/SettingsFile.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

// clang-format off
#define QV_APP_SETTINGS(X)                                                                                   \
    X(pushToTalkKey, PushToTalkKey, QString, "qv.pushToTalkKey", HotkeyDefaults::pushToTalkName)             \
    X(lockKey, LockKey, QString, "qv.lockKey", HotkeyDefaults::lockKeyName)                                  \
    X(lockKeyEnabled, LockKeyEnabled, bool, "qv.lockKeyEnabled", true)                                       \
    X(microphone, Microphone, QString, "qv.microphone", QStringLiteral("Built-in Audio Analog Stereo"))      \
    X(language, Language, QString, "qv.language", QStringLiteral("English"))                                 \
    X(pillVisible, PillVisible, bool, "qv.pillVisible", true)                                                \
    X(pillRestHidden, PillRestHidden, bool, "qv.pillRestHidden", false)                                      \
    X(soundsEnabled, SoundsEnabled, bool, "qv.soundsEnabled", true)                                          \
    X(lowerMusic, LowerMusic, bool, "qv.lowerMusic", false)                                                  \
    X(polishEnabled, PolishEnabled, bool, "qv.polishEnabled", true)                                          \
    X(defaultStyle, DefaultStyle, WritingStyle, "qv.defaultStyle", WritingStyle::general)                    \
    X(categoryStyles, CategoryStyles, CategoryStyles, "qv.categoryStyles", initialCategoryStyles())          \
    X(insertMethod, InsertMethod, InsertMethod, "qv.insertMethod", InsertMethod::paste)                      \
    X(launchAtLogin, LaunchAtLogin, bool, "qv.launchAtLogin", true)                                          \
    X(showDockIcon, ShowDockIcon, bool, "qv.showDockIcon", false)                                            \
    X(appLanguage, AppLanguage, QString, "qv.appLanguage", QStringLiteral("English"))                        \
    X(saveRecordings, SaveRecordings, bool, "qv.saveRecordings", true)                                       \
    X(recordingRetention, RecordingRetention, RecordingRetention, "qv.recordingRetention",                   \
      RecordingRetention::month)                                                                             \
    X(desktopBackend, DesktopBackend, QString, "qv.desktopBackend", QStringLiteral("automatic"))
// clang-format on

namespace quorvel {

// The writing style of each kind of application.
using CategoryStyles = std::map<AppCategory, WritingStyle>;
CategoryStyles initialCategoryStyles();

// How a setting's type is read from the settings file and written to it, and how its getter returns
// it (Get) and its setter takes it (Arg). Reading gives none for a value that is missing or of no use
// (the setting then keeps its default).
template <class T> struct SettingValue;

template <> struct SettingValue<QString> {
    using Get = QString;
    using Arg = const QString&;
    static std::optional<QString> read(const SettingsFile& file, const char* key) { return file.text(key); }
    static nlohmann::json write(const QString& value) { return value.toStdString(); }
};

// Any stored value reads as a boolean (SettingsFile::boolean).
template <> struct SettingValue<bool> {
    using Get = bool;
    using Arg = bool;
    static std::optional<bool> read(const SettingsFile& file, const char* key) { return file.boolean(key); }
    static nlohmann::json write(bool value) { return value; }
};

// Enumerations are stored as their raw value and read only from exactly that text.
template <class Enum, QString (*rawValue)(Enum), std::optional<Enum> (*fromRaw)(const QString&)>
struct EnumSettingValue {
    using Get = Enum;
    using Arg = Enum;
    static std::optional<Enum> read(const SettingsFile& file, const char* key) {
        const auto text = file.text(key);
        return text ? fromRaw(*text) : std::nullopt;
    }
    static nlohmann::json write(Enum value) { return rawValue(value).toStdString(); }
};
template <>
struct SettingValue<WritingStyle>
    : EnumSettingValue<WritingStyle, &WritingStyles::rawValue, &WritingStyles::fromRaw> {};
template <>
struct SettingValue<InsertMethod>
    : EnumSettingValue<InsertMethod, &InsertMethods::rawValue, &InsertMethods::fromRaw> {};
template <>
struct SettingValue<RecordingRetention>
    : EnumSettingValue<RecordingRetention, &RecordingRetentions::rawValue, &RecordingRetentions::fromRaw> {};

// A dictionary of category names to style names. Every value must be a text; pairs naming no known
// category or style are dropped.
template <> struct SettingValue<CategoryStyles> {
    using Get = const CategoryStyles&;
    using Arg = CategoryStyles;
    static std::optional<CategoryStyles> read(const SettingsFile& file, const char* key);
    static nlohmann::json write(const CategoryStyles& value);
};

} // namespace quorvel
