// The user's settings: one JSON object under the XDG config folder + "quorvel", whose values keep
// their types (text, boolean, number, dictionary), so that a reader can tell a stored text from a
// stored number the way the settings' reading rules need. Written whole and atomically.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/base/JSONFileStore.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvel {

class SettingsFile {
public:
    // No path means "settings.json" in the XDG config folder + "quorvel". Read only here; a file that
    // does not load is treated as empty and kept aside at the first save.
    explicit SettingsFile(std::optional<QString> path = std::nullopt, Clock& clock = Clock::system());

    static QString defaultPath();

    bool contains(const char* key) const;
    // The stored value when it is a text; none for anything else.
    std::optional<QString> text(const char* key) const;
    // Any stored value read as a boolean: booleans as they are, numbers by being non-zero, texts by
    // their first character after blanks (Y, y, T, t or a digit 1-9 give true), the rest false.
    // None only when nothing is stored.
    std::optional<bool> boolean(const char* key) const;
    // The stored value of any type, or null when nothing is stored.
    const nlohmann::json& value(const char* key) const;

    // Changes the value in memory; `save` writes every value.
    void set(const char* key, nlohmann::json value);
    // False when the file could not be written; saveError() then says why.
    bool save();
    // The system's reason for the last failed save ("Not a directory"); empty after one that worked.
    const QString& saveError() const { return saveError_; }
    const QString& path() const { return file_.path(); }

private:
    StoreFile file_;
    nlohmann::json values_ = nlohmann::json::object();
    QString saveError_;
};

} // namespace quorvel
