/*
 * Turns timestamps into whole-day offsets and builds day headings, groups and day-start flags from
 * them. Both grouping functions and label() measure days through dayOffset(), so they agree on
 * where a day begins. Nothing is kept between calls; the caller passes `now`, and should use one
 * value for a whole list.
 */
#include "quorvel/core/stores/DayGrouping.h"

#include "quorvel/core/base/IcuDates.h"
#include "quorvel/core/base/UserLocale.h"

#include <algorithm>
#include <climits>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvel::DayGrouping {

// Compares local calendar dates, not elapsed hours: 23:50 seen at 00:10 gives 1. An invalid time
// on either side gives 0, so an undated entry counts as today.
int dayOffset(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid()) return 0;
    const qint64 days = date.toLocalTime().date().daysTo(now.toLocalTime().date());
    return static_cast<int>(std::clamp<qint64>(days, INT_MIN, INT_MAX));
}

namespace {

// Today and yesterday by their names in the user's language, upper-cased; the English ones without a
// language chosen.
std::optional<QString> nearDay(int offset) {
    // Tomorrow (-1) gets no word and falls through to the weekday form.
    if (offset != 0 && offset != 1) return std::nullopt;
    const QByteArray locale = UserLocale::forDates();
    if (!locale.isEmpty())
        if (const QString word = IcuDates::relativeDay(offset, locale.constData()); !word.isEmpty())
            return IcuDates::toUpper(word, locale.constData());
    return offset == 0 ? u"TODAY"_s : u"YESTERDAY"_s;
}

} // namespace

QString label(const QDateTime& date, const QDateTime& now) {
    const int days = dayOffset(date, now);
    if (auto word = nearDay(days)) return *word;
    // Weekday, day and month as the user's locale orders and words them ("MON 3 MAR" in British English,
    // "MON MAR 3" in American); without a language chosen, the British form.
    const QByteArray locale = UserLocale::forDates();
    const QString text = locale.isEmpty() ? IcuDates::format(date, "EEE d MMM", "en_GB")
                                          : IcuDates::formatSkeleton(date, "EEEdMMM", locale.constData());
    // Some locales put commas between the parts; "Mon, Mar 3" becomes "MON MAR 3".
    return IcuDates::toUpper(text, locale.isEmpty() ? "en_GB" : locale.constData()).remove(u',');
}

QString labelForOffset(int offset, const QDateTime& now) {
    if (auto word = nearDay(offset)) return *word;
    // Widened before negating, since -INT_MIN overflows an int.
    QDateTime day = now.toLocalTime().date().addDays(-static_cast<qint64>(offset)).startOfDay();
    if (!day.isValid()) day = now;
    return label(day, now);
}

std::vector<DayGroup> groupByDay(const std::vector<DictationEntry>& entries, const QDateTime& now) {
    // The map's ascending keys give the group order: -1, 0, 1.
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

// Compares neighbours only, so in an unsorted list one day can open more than once.
std::vector<bool> firstOfDay(const std::vector<DictationEntry>& entries, const QDateTime& now) {
    std::vector<bool> first;
    first.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        first.push_back(i == 0 || dayOffset(entries[i].date, now) != dayOffset(entries[i - 1].date, now));
    return first;
}

} // namespace quorvel::DayGrouping
