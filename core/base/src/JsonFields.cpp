/*
 * Turns dates, UUIDs and numbers into JSON field values and reads them back under strict rules.
 * ObjectReader carries one flag, ok_, through a run of reads: a missing member or a wrong type
 * clears it, and later reads then return defaults without looking further. So a caller can read
 * all the fields in a row and judge the object once at the end. The date and uuid readers go
 * through parseIsoDate and parseUuid, and parseIsoDate accepts only instants that isoDate can
 * write again.
 */
#include "quorvel/core/base/JsonFields.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel::JsonFields {

std::string isoDate(const QDateTime& date) {
    if (!date.isValid()) return {};
    const qint64 ms = date.toMSecsSinceEpoch();
    // Division alone rounds toward zero and would move times before 1970 up a second: -1 ms must
    // give -1 s, and (1 + 999) / 1000 = 1 does so, while -1000 ms still gives -1 s.
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); // toward the earlier second
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    if (utc.date().year() < 0 || utc.date().year() > 9999) return {};
    return utc.toString(u"yyyy-MM-dd'T'HH:mm:ss'Z'"_s).toStdString();
}

nlohmann::json dateValue(const QDateTime& date) {
    std::string text = isoDate(date);
    // A discarded value has no JSON text, so JsonText::write refuses the whole document that holds
    // it instead of saving a wrong date.
    return text.empty() ? nlohmann::json(nlohmann::json::value_t::discarded)
                        : nlohmann::json(std::move(text));
}

std::optional<QDateTime> parseIsoDate(const std::string& text) {
    static const QRegularExpression form(
        u"^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))$"_s);
    const auto m = form.match(QString::fromStdString(text));
    if (!m.hasMatch()) return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only digits; this rejects 30 February, hour 24 and second 60.
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt(), minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        // "+02:00" gives 7200 and "-05:30" gives -19800.
        offset = (hours * 60 + minutes) * 60 * (m.captured(8) == u"-"_s ? -1 : 1);
    }
    // The clock reading is taken as if it were UTC, then the offset is subtracted: 12:00:00+02:00
    // becomes 10:00:00 UTC.
    const QDateTime local(day, time, QTimeZone::utc());
    QDateTime instant = local.addSecs(-offset);
    // An offset can carry the instant out of the years a date text holds; such a date could never be
    // written back, and every later save of its file would fail.
    if (isoDate(instant).empty()) return std::nullopt;
    return instant;
}

std::string uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<QUuid> parseUuid(const std::string& text) {
    // The length check keeps out the braced form, which has 38 characters.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1StringView(text.data(), qsizetype(text.size())));
    // A null id stands both for a failed parse and for the genuine all-zero UUID, so the text
    // decides which it was.
    if (id.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return id;
}

qint64 clampToInteger(double value, qint64 lo, qint64 hi) {
    if (std::isnan(value)) return lo;
    if (value <= static_cast<double>(lo)) return lo;
    // The bounds are tested before the cast because casting a double outside the range of qint64
    // is undefined. The largest qint64 rounds up to 2^63 as a double, hence >= and not >.
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<qint64>(value);
}

ObjectReader::ObjectReader(const nlohmann::json& value) : value_(value), ok_(value.is_object()) {}

// The pointer leads into value_ and is null once ok_ is false, so callers need only test it.
const nlohmann::json* ObjectReader::member(const char* key) {
    if (!ok_) return nullptr;
    const auto it = value_.find(key);
    if (it == value_.end()) {
        ok_ = false;
        return nullptr;
    }
    return &*it;
}

QString ObjectReader::string(const char* key) {
    const auto* v = member(key);
    if (!v) return {};
    if (!v->is_string()) {
        ok_ = false;
        return {};
    }
    return QString::fromStdString(v->get_ref<const std::string&>());
}

// Absent and null both mean "no value" and leave ok_ alone. A wrong type clears ok_ and yields an
// empty string, not nullopt.
std::optional<QString> ObjectReader::optionalString(const char* key) {
    if (!ok_ || !value_.contains(key) || value_.at(key).is_null()) return std::nullopt;
    return string(key);
}

bool ObjectReader::boolean(const char* key) {
    const auto* v = member(key);
    if (!v) return false;
    if (!v->is_boolean()) {
        ok_ = false;
        return false;
    }
    return v->get<bool>();
}

double ObjectReader::number(const char* key) {
    const auto* v = member(key);
    if (!v) return 0;
    if (!v->is_number()) {
        ok_ = false;
        return 0;
    }
    return v->get<double>();
}

qint64 ObjectReader::integer(const char* key, qint64 lo, qint64 hi) {
    const auto* v = member(key);
    if (!v) return lo;
    // is_number_integer is true for unsigned values too; they are handled apart because one above
    // the qint64 range would turn negative here.
    if (v->is_number_integer() && !v->is_number_unsigned()) return std::clamp(v->get<qint64>(), lo, hi);
    if (v->is_number_unsigned()) {
        const quint64 u = v->get<quint64>();
        return u > static_cast<quint64>(hi) ? hi : std::max(static_cast<qint64>(u), lo);
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // A whole float counts as an integer: 3.0 reads as 3, while 3.5 falls through and clears
        // ok_.
        if (d == std::trunc(d)) return clampToInteger(d, lo, hi);
    }
    ok_ = false;
    return lo;
}

std::optional<qint64> ObjectReader::optionalInteger(const char* key, qint64 lo, qint64 hi) {
    if (!ok_ || !value_.contains(key) || value_.at(key).is_null()) return std::nullopt;
    return integer(key, lo, hi);
}

std::optional<double> ObjectReader::optionalNumber(const char* key) {
    if (!ok_ || !value_.contains(key) || value_.at(key).is_null()) return std::nullopt;
    return number(key);
}

QDateTime ObjectReader::date(const char* key) {
    const auto* v = member(key);
    if (!v) return {};
    if (v->is_string())
        if (auto d = parseIsoDate(v->get_ref<const std::string&>())) return *d;
    ok_ = false;
    return {};
}

QUuid ObjectReader::uuid(const char* key) {
    const auto* v = member(key);
    if (!v) return {};
    if (v->is_string())
        if (auto id = parseUuid(v->get_ref<const std::string&>())) return *id;
    ok_ = false;
    return {};
}

} // namespace quorvel::JsonFields
