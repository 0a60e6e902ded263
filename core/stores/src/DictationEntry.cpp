/*
 * A history entry's own answers about itself: its length in words, its distance in days from a
 * given moment and its time of day as shown to the user. Day arithmetic and formatting are handed
 * on, so only the word counting happens here.
 */
#include "quorvel/core/stores/DictationEntry.h"

#include "quorvel/core/base/IcuDates.h"
#include "quorvel/core/base/UserLocale.h"
#include "quorvel/core/stores/DayGrouping.h"

namespace quorvel {
namespace {

// Counts runs of non-separators by adding one at the first character of each run. For "a  b" with
// spaces as separators that is 2, since the double space opens no run. Empty or all-separator text
// gives 0.
qint64 countPieces(const QString& text, auto isSeparator) {
    qint64 count = 0;
    bool inPiece = false;
    for (const QChar c : text) {
        if (isSeparator(c))
            inPiece = false;
        else if (!inPiece) {
            inPiece = true;
            ++count;
        }
    }
    return count;
}

} // namespace

qint64 DictationEntry::wordCount() const {
    // A stored count wins, even a stored 0; polished is counted only when there is none.
    if (wordCountStored) return *wordCountStored;
    return creationWordCount(polished);
}

int DictationEntry::dayOffset(const QDateTime& now) const {
    return DayGrouping::dayOffset(date, now);
}

QString DictationEntry::timeText() const {
    // "jmm": hours and minutes on the locale's own clock (12- or 24-hour).
    const QByteArray locale = UserLocale::forDates();
    // With an empty locale the pattern is fixed, so five past nine in the evening shows as 21:05.
    return locale.isEmpty() ? IcuDates::format(date, "HH:mm", "en_GB")
                            : IcuDates::formatSkeleton(date, "jmm", locale.constData());
}

qint64 DictationEntry::creationWordCount(const QString& text) {
    return countPieces(text, [](QChar c) { return c == u' ' || c == u'\n' || c == u'\t'; });
}

} // namespace quorvel
