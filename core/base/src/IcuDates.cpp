/*
 * Formats dates, relative day names and upper-case text by the rules of a given ICU locale,
 * converting between QString and ICU's UTF-16 strings at the edges. A skeleton is first resolved
 * to the locale's best pattern and then goes the same way as an explicit pattern. Formatters and
 * patterns are built once per thread and kept, and an ICU failure while formatting a day name or
 * building a formatter comes back as an empty string.
 */
#include "quorvel/core/base/IcuDates.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <string>

namespace quorvel::IcuDates {
namespace {

icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The pointer belongs to this thread's cache and stays valid until the thread ends, since entries
// are never removed. ICU date formats must not be used by two threads at once, hence thread_local.
icu::SimpleDateFormat* formatter(const char* pattern, const char* locale) {
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    // The separator keeps locale and pattern from running together into the same key.
    const std::string key = std::string(locale) + '\x1f' + pattern;
    auto& slot = cache[key];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale loc(locale);
        auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), loc, status);
        // The slot stays null, so the next call tries again.
        if (U_FAILURE(status)) return nullptr;
        // Gregorian whatever the user's calendar; the time zone stays ICU's default (the system's).
        auto* calendar = new icu::GregorianCalendar(loc, status);
        // adoptCalendar() takes ownership; on failure the formatter keeps the calendar it came
        // with.
        if (U_SUCCESS(status))
            f->adoptCalendar(calendar);
        else
            delete calendar;
        slot = std::move(f);
    }
    return slot.get();
}

} // namespace

QString format(const QDateTime& date, const char* pattern, const char* locale) {
    icu::SimpleDateFormat* f = formatter(pattern, locale);
    if (!f) return {};
    icu::UnicodeString out;
    f->format(static_cast<UDate>(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString formatSkeleton(const QDateTime& date, const char* skeleton, const char* locale) {
    thread_local std::map<std::string, std::string> patterns;
    const std::string key = std::string(locale) + '\x1f' + skeleton;
    auto it = patterns.find(key);
    if (it == patterns.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icu::Locale(locale), status));
        if (U_FAILURE(status)) return {};
        const icu::UnicodeString best =
            generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
        if (U_FAILURE(status)) return {};
        std::string pattern;
        best.toUTF8String(pattern);
        it = patterns.emplace(key, std::move(pattern)).first;
    }
    return format(date, it->second.c_str(), locale);
}

// The offset counts days back: 0 gives the word for today, 1 the word for yesterday ("Yesterday"
// in English), anything else an empty string.
QString relativeDay(int offset, const char* locale) {
    if (offset != 0 && offset != 1) return {};
    thread_local std::map<std::string, std::unique_ptr<icu::RelativeDateTimeFormatter>> cache;
    auto& slot = cache[locale];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale(locale), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
        if (U_FAILURE(status)) return {};
        slot = std::move(f);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    slot->format(offset == 0 ? UDAT_DIRECTION_THIS : UDAT_DIRECTION_LAST, UDAT_ABSOLUTE_DAY, out, status);
    return U_SUCCESS(status) ? fromIcu(out) : QString();
}

QString toUpper(const QString& text, const char* locale) {
    icu::UnicodeString s = toIcu(text);
    // The locale matters: in Turkish "i" becomes a dotted capital. The length can change too, as
    // "ß" becomes "SS".
    s.toUpper(icu::Locale(locale));
    return fromIcu(s);
}

} // namespace quorvel::IcuDates
