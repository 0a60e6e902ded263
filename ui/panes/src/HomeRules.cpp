/*
 * Turns a moment, a range index or the session totals into the wording and figures to display,
 * without widgets or state that changes. The range index links rangeItems(), maxDays() and
 * emptyListText(): a new or moved segment has to be carried through all three.
 */
#include "HomeRules.h"

#include "quorvel/core/base/IcuDates.h"
#include "quorvel/core/base/UserLocale.h"
#include "quorvel/core/desktop/KeySpec.h"
#include "quorvel/core/stores/SessionStore.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace quorvel::HomeRules {

QString greeting(const QDateTime& now) {
    const int hour = now.toLocalTime().time().hour();
    // Minutes play no part, so 11:59 is still morning. The bounds 5, 12 and 17 are repeated in
    // headerTurns, which has to change with them.
    if (hour >= 5 && hour <= 11) return u"Good morning"_s;
    if (hour >= 12 && hour <= 16) return u"Good afternoon"_s;
    return u"Good evening"_s;
}

QString subtitle(const QDateTime& now) {
    // ICU knows how each locale words a date; no language chosen reads as plain English.
    QByteArray locale = UserLocale::forDates();
    if (locale.isEmpty()) locale = QByteArrayLiteral("en_US_POSIX");
    return IcuDates::formatSkeleton(now, "EEEEMMMMd", locale.constData()) +
           u". Everything you said stayed on this computer."_s;
}

QString thousands(qint64 value) {
    QLocale locale;
    // Some locales, C among them, leave out group separators by default; clearing the option
    // brings them back.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    QString text = locale.toString(value);
    // "12.345" in a German locale becomes "12,345". An empty separator is left alone, because
    // replacing an empty string would insert a comma at every position.
    if (const QString separator = locale.groupSeparator(); !separator.isEmpty())
        text.replace(separator, u","_s);
    return text.isEmpty() ? QString::number(value) : text;
}

const QStringList& rangeItems() {
    static const QStringList items{u"Today"_s, u"7 days"_s, u"All"_s};
    return items;
}

int maxDays(int rangeIndex) {
    switch (rangeIndex) {
    case 0:
        return 1;
    case 1:
        return 7;
    // Index 2, and whatever else is not 0 or 1, reaches back four weeks.
    default:
        return 28;
    }
}

QString pushToTalkName(const QString& stored) {
    // Parsing serves only as the test: a valid name is shown as stored, less the blanks around it.
    return KeySpec::parse(stored) ? stored.trimmed() : HotkeyDefaults::pushToTalkName;
}

QString emptyListText(int rangeIndex, bool historyEmpty, const QString& keyName) {
    switch (rangeIndex) {
    case 0:
        return u"Nothing yet today. Hold %1 and say something."_s.arg(keyName);
    case 1:
        return u"Nothing in the last seven days. Hold %1 and say something."_s.arg(keyName);
    default:
        // "All" reaches back four weeks: older entries live on in History.
        if (!historyEmpty)
            return u"Nothing in the last four weeks. Hold %1 and say something."_s.arg(keyName);
        return u"No dictations yet. Hold %1, talk, and your words land here."_s.arg(keyName);
    }
}

std::vector<StatCell> statistics(const SessionStore& sessions) {
    // May hold no average, which shows as a dash; an average of 0 still shows as "0".
    const auto wpm = sessions.wpmAverage();
    return {
        {thousands(sessions.totalWords()), u"WORDS SPOKEN"_s, false},
        {wpm ? thousands(*wpm) : u"\u2014"_s, u"WPM AVERAGE"_s, true},
        {thousands(static_cast<qint64>(sessions.entries().size())), u"SESSIONS"_s, false},
        {thousands(sessions.keystrokesSaved()), u"KEYSTROKES SAVED"_s, false},
    };
}

} // namespace quorvel::HomeRules
