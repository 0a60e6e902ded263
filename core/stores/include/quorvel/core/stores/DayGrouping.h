// Names a day for grouped lists: "TODAY", "YESTERDAY", otherwise the date such as "MON 3 MAR".
#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::DayGrouping {

// Whole calendar days from the start of `date`'s day to the start of `now`'s day, in the system's
// time zone: 0 today, 1 yesterday, negative after today.
int dayOffset(const QDateTime& date, const QDateTime& now);

QString label(const QDateTime& date, const QDateTime& now);
QString labelForOffset(int offset, const QDateTime& now);

} // namespace quorvel::DayGrouping
