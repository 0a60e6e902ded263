#include "quorvel/core/stores/DayGrouping.h"

#include "quorvel/core/base/IcuDates.h"

#include <algorithm>
#include <climits>
#include <map>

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

std::vector<DayGroup> groupByDay(const std::vector<DictationEntry>& entries, const QDateTime& now) {
    std::map<int, std::vector<DictationEntry>> days;
    for (const DictationEntry& entry : entries)
        days[dayOffset(entry.date, now)].push_back(entry);
    std::vector<DayGroup> groups;
    groups.reserve(days.size());
    for (auto& [offset, dayEntries] : days) {
        std::stable_sort(dayEntries.begin(), dayEntries.end(),
                         [](const DictationEntry& a, const DictationEntry& b) { return a.date > b.date; });
        groups.push_back({offset, std::move(dayEntries)});
    }
    return groups;
}

std::vector<bool> firstOfDay(const std::vector<DictationEntry>& entries, const QDateTime& now) {
    std::vector<bool> first;
    first.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        first.push_back(i == 0 || dayOffset(entries[i].date, now) != dayOffset(entries[i - 1].date, now));
    return first;
}

} // namespace quorvel::DayGrouping
