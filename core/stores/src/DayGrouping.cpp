#include "quorvel/core/stores/DayGrouping.h"

#include "quorvel/core/base/IcuDates.h"

#include <climits>

using namespace Qt::StringLiterals;

namespace quorvel::DayGrouping {

int dayOffset(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid()) return 0;
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    return static_cast<int>(std::clamp<qint64>(days, INT_MIN, INT_MAX));
}

QString label(const QDateTime& date, const QDateTime& now) {
    const int days = dayOffset(date, now);
    if (days == 0) return u"TODAY"_s;
    if (days == 1) return u"YESTERDAY"_s;
    return IcuDates::toUpper(IcuDates::format(date, "EEE d MMM", "en_GB"), "en_GB").remove(u',');
}

QString labelForOffset(int offset, const QDateTime& now) {
    if (offset == 0) return u"TODAY"_s;
    if (offset == 1) return u"YESTERDAY"_s;
    QDateTime day = now.toLocalTime().date().addDays(-static_cast<qint64>(offset)).startOfDay();
    if (!day.isValid()) day = now;
    return label(day, now);
}

} // namespace quorvel::DayGrouping
