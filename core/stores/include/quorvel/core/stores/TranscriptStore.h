// File transcriptions: running ones in memory with a progress value, finished ones also in
// "transcripts.json".
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/base/DebouncedSaver.h"
#include "quorvel/core/base/JSONFileStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quorvel {

struct TranscriptItem {
    QUuid id;
    QString name; // the file's last path component
    QDateTime date;
    double durationSec = 0;
    QString language;
    QString text;
    double progress = 0; // 0 to 1
    bool done = false;

    // The row caption: "1:15 · ENGLISH · TODAY", or "0:00 · TRANSCRIBING…" while running.
    QString meta(const QDateTime& now) const;
    // "m:ss" below an hour, else "h:mm:ss"; "0:00" for zero, negative or not a number.
    static QString format(double seconds);

    friend bool operator==(const TranscriptItem&, const TranscriptItem&) = default;
};

class TranscriptStore : public QObject {
    Q_OBJECT
public:
    explicit TranscriptStore(std::optional<QString> path = std::nullopt, Clock& clock = Clock::system(),
                             QObject* parent = nullptr);

    const std::vector<TranscriptItem>& items() const { return items_; }

    // A transcript that cannot be stored (a duration that is no finite number, a clock outside the
    // years 0-9999) is refused with a logged error and the null id, which every later call ignores:
    // it would make every later save of the file fail. So is such a duration at completion; the one
    // from the start is kept.
    QUuid begin(const QString& name, double durationSec, const QString& language);
    void updateProgress(const QUuid& id, double progress);
    void complete(const QUuid& id, const QString& text, std::optional<double> durationSec);
    void fail(const QUuid& id);
    void deleteItem(const QUuid& id);
    void deleteAll();

    // Writes a pending save now; the application calls it when it quits.
    void flush();
    // Removes damaged copies kept aside so that deleting all data leaves none of the user's text.
    void discardKeptAside();

signals:
    void itemsChanged();

private:
    void load();
    void scheduleSave();
    TranscriptItem* find(const QUuid& id);

    StoreFile file_;
    Clock& clock_;
    std::vector<TranscriptItem> items_;
    DebouncedSaver saver_;
};

} // namespace quorvel
