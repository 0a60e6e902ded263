// One finished dictation in the history.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct DictationEntry {
    QUuid id;
    QDateTime date;         // the end of the take's processing
    double durationSec = 0; // sample count / 16,000
    QString polished;       // the final text (the raw text when that came out empty)
    QString raw;            // the recogniser's transcript
    bool isRawBorn = false; // the language model did not rewrite `polished`
    bool showRaw = false;   // display only, never saved
    bool starred = false;
    std::optional<qint64> wordCountStored;

    // The stored count, else `polished` counted as a new entry's count is: the meta lines and the
    // statistics agree with what was stored for other entries.
    qint64 wordCount() const;
    // The entry's day relative to `now`'s (0 today, 1 yesterday), in the system's time zone.
    int dayOffset(const QDateTime& now) const;
    // The time of day in the user's locale ("21:07", "9:07 PM"); "HH:mm" without a language chosen.
    QString timeText() const;

    // The count fixed when an entry is made: pieces between spaces, line feeds and tabs.
    static qint64 creationWordCount(const QString& text);

    friend bool operator==(const DictationEntry&, const DictationEntry&) = default;
};

} // namespace quorvel
