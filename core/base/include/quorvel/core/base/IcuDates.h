// Date formatting through ICU in a given locale (a fixed one, or the user's: UserLocale), in the
// system's time zone.
#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel::IcuDates {

// Formats the instant with the ICU pattern in the locale (e.g. "en_GB"), Gregorian calendar.
// Formatters are kept per thread, so this is safe from the recording worker too.
QString format(const QDateTime& date, const char* pattern, const char* locale);

// Formats the instant with the locale's own pattern for an ICU skeleton ("EEEEMMMMd": weekday, month
// name and day, in the order and with the words the locale writes them).
QString formatSkeleton(const QDateTime& date, const char* skeleton, const char* locale);

// The locale's own word for today (offset 0) or yesterday (offset 1), as it stands alone ("today",
// "heute"); empty for any other offset or when ICU has no words for the locale.
QString relativeDay(int offset, const char* locale);

// Upper-cases with the locale's rules.
QString toUpper(const QString& text, const char* locale);

} // namespace quorvel::IcuDates
