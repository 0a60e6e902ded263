// Names a day for grouped lists in the user's locale, upper-cased: "TODAY", "YESTERDAY", otherwise the
// weekday and date such as "MON 3 MAR" (British English, and the form without a language chosen),
// "MON MAR 3" (American English) or "MO. 3. MÄRZ" (German).
#pragma once

#include "quorvel/core/stores/DictationEntry.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace quorvel::DayGrouping {

// Whole calendar days from the start of `date`'s day to the start of `now`'s day, in the system's
// time zone: 0 today, 1 yesterday, negative after today.
int dayOffset(const QDateTime& date, const QDateTime& now);

QString label(const QDateTime& date, const QDateTime& now);
QString labelForOffset(int offset, const QDateTime& now);

// One calendar day's entries of the history.
struct DayGroup {
    int offset = 0; // as dayOffset()
    std::vector<DictationEntry> entries;
};

// One group per day that has entries, nearest first (a day after today before today); within a day
// newest first, entries of equal dates in their given order. Every entry lands in exactly one group.
std::vector<DayGroup> groupByDay(const std::vector<DictationEntry>& entries, const QDateTime& now);

// For each entry of a list, whether it opens a day: the first entry does, and any whose day differs
// from the entry's before it.
std::vector<bool> firstOfDay(const std::vector<DictationEntry>& entries, const QDateTime& now);

} // namespace quorvel::DayGrouping
