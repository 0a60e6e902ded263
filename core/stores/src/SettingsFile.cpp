/*
 * Keeps the settings as one JSON object in memory, loaded at construction and written only when
 * save() is called. Readers ask by key and get no value when the key is absent or, for text, of
 * another type.
 */
#include "quorvel/core/stores/SettingsFile.h"

#include "quorvel/core/base/ModelPaths.h"

#include <cerrno>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {

SettingsFile::SettingsFile(std::optional<QString> path, Clock& clock)
    : file_(path.value_or(defaultPath()), clock) {
    // A file whose top level is not an object is refused, and values_ keeps its initial state.
    auto loaded =
        file_.load<json>([](const json& v) { return v.is_object() ? std::optional(v) : std::nullopt; });
    if (loaded) values_ = std::move(*loaded);
}

QString SettingsFile::defaultPath() {
    return ModelPaths::config() + u"/settings.json"_s;
}

bool SettingsFile::contains(const char* key) const {
    return values_.contains(key);
}

const json& SettingsFile::value(const char* key) const {
    // Gives missing keys something to refer to, so value() can return a reference in both cases.
    static const json null;
    const auto it = values_.find(key);
    return it == values_.end() ? null : *it;
}

std::optional<QString> SettingsFile::text(const char* key) const {
    const json& v = value(key);
    if (!v.is_string()) return std::nullopt;
    return QString::fromStdString(v.get_ref<const std::string&>());
}

std::optional<bool> SettingsFile::boolean(const char* key) const {
    // An absent key gives no value, while a stored null reaches the end and gives false.
    if (!contains(key)) return std::nullopt;
    const json& v = value(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const QString s = QString::fromStdString(v.get_ref<const std::string&>()).trimmed();
        if (s.isEmpty()) return false;
        const QChar c = s.front();
        // Only the first character after trimming decides: "yes", "True" and "1" are true, "0" and
        // "no" are false.
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return false;
}

// Changes memory only; the file follows at the next save().
void SettingsFile::set(const char* key, json value) {
    values_[key] = std::move(value);
}

bool SettingsFile::save() {
    // The file's writes are system calls, which leave their reason in errno.
    errno = 0;
    if (file_.save(values_)) {
        saveError_.clear();
        return true;
    }
    // errno still 0 means that no system call reported a failure, so the encoding is blamed.
    saveError_ = errno != 0 ? qt_error_string(errno) : u"the settings could not be encoded"_s;
    return false;
}

} // namespace quorvel
