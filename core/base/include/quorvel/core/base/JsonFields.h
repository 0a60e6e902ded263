// The value forms of stored JSON files (dates, UUIDs, clamped integers) and a reader of required
// members: a missing key or a wrong type fails the whole record, as the stores expect.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::JsonFields {

// ISO 8601 in UTC to the whole second, e.g. "2025-03-04T09:05:07Z"; the fraction is dropped.
// Empty for a date outside the years 0..9999, which the form cannot hold.
std::string isoDate(const QDateTime& date);
// The date as a JSON string, or a discarded value (which no writer accepts) when it has no such form.
nlohmann::json dateValue(const QDateTime& date);
// Accepts only the internet date-time form without a fraction of a second ("Z" or "±hh:mm").
std::optional<QDateTime> parseIsoDate(const std::string& text);

// 36 characters, upper-case hexadecimal.
std::string uuidText(const QUuid& id);
// 36 characters in either case; nothing else.
std::optional<QUuid> parseUuid(const std::string& text);

inline std::string utf8(const QString& text) {
    return text.toStdString();
}

// Converts a double to an integer within [lo, hi], clamping first so that a huge or not-a-number
// value from a hand-edited file never reaches an undefined conversion. Not-a-number gives lo.
qint64 clampToInteger(double value, qint64 lo, qint64 hi);

class ObjectReader {
public:
    explicit ObjectReader(const nlohmann::json& value);
    ObjectReader(nlohmann::json&&) = delete; // it keeps a reference

    bool ok() const { return ok_; }

    QString string(const char* key);
    std::optional<QString> optionalString(const char* key);
    bool boolean(const char* key);
    double number(const char* key);
    // A whole number (a float with a fraction fails), clamped into [lo, hi].
    qint64 integer(const char* key, qint64 lo, qint64 hi);
    // Optional members: missing or null is none; present with another type fails the record.
    std::optional<qint64> optionalInteger(const char* key, qint64 lo, qint64 hi);
    std::optional<double> optionalNumber(const char* key);
    QDateTime date(const char* key);
    QUuid uuid(const char* key);

private:
    const nlohmann::json* member(const char* key);

    const nlohmann::json& value_;
    bool ok_;
};

// Decodes every element of an array; one element that fails makes the whole list none.
template <class T, class Decode>
std::optional<std::vector<T>> decodeArray(const nlohmann::json& value, Decode decodeOne) {
    if (!value.is_array()) return std::nullopt;
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        std::optional<T> item = decodeOne(element);
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

} // namespace quorvel::JsonFields
