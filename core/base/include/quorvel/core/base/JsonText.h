// Writes JSON text in the form every stored file uses: keys ordered without regard to letter case and
// with digit runs compared by value, "/" escaped, non-ASCII written as UTF-8, whole-number floats
// written without a fraction. Reading is nlohmann-json's; it cannot write this key order.
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvel::JsonText {

enum class Layout {
    pretty,  // two-space indent, one member per line, "key" : value
    compact, // no whitespace at all: one record per line
};

// None when the value cannot be written (a number that is not finite, a discarded value).
std::optional<QByteArray> write(const nlohmann::json& value, Layout layout);
// Can the value be written? A store checks a record when it is added: one that cannot be written would
// make every later save of the whole file fail.
bool writable(const nlohmann::json& value);

// The member order of written objects: letter case ignored, runs of ASCII digits compared by their
// numeric value; keys equal under that are ordered by their exact characters.
bool keyLess(const QString& a, const QString& b);

} // namespace quorvel::JsonText
