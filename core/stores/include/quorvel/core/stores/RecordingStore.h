// The recording archive: per take a 16 kHz mono WAV file and its metadata (when saving is on), always
// one activity-log line, then pruning by retention and removal of files left without their partner.
// All file work runs on one low-priority worker, one take at a time, in the order of the calls.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/base/SerialWorker.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/core/stores/RecordingRetention.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

class RecordingStore {
public:
    // No folder means "recordings" in the data folder, looked up afresh for every take.
    explicit RecordingStore(std::optional<QString> recordingsFolder = std::nullopt,
                            Clock& clock = Clock::system());

    // Logs the summary line, then hands the take to the worker and returns at once.
    void record(DictationRecord record, std::vector<float> samples, bool saveAudio,
                RecordingRetention retention);
    // Removes every recording, metadata file and the activity log, on the worker after earlier takes.
    void deleteAll();
    // Blocks until every take handed over so far is on disk (quitting, tests).
    void waitForIdle() { worker_.waitForIdle(); }

    // The recordings folder the next take will use.
    QString recordingsFolder() const;

    // Makes sure a folder exists at the path (unless anything is there) and returns the path.
    static QString ensure(const QString& path);
    // "yyyy-MM-dd_HH-mm-ss-SSS" in local time, Gregorian.
    static QString stamp(const QDateTime& timestamp);
    // The summary log line of a take; neither transcript is in it.
    static QString summaryLine(const DictationRecord& record);

private:
    void persist(DictationRecord record, const std::vector<float>& samples, bool saveAudio,
                 RecordingRetention retention, const QDateTime& now) const;
    void appendLedger(const QString& folder, const DictationRecord& record) const;
    static void prune(const QString& folder, const QString& ext, RecordingRetention retention,
                      const QDateTime& now);
    static void reconcilePairs(const QString& audioFolder, const QString& metaFolder);

    std::optional<QString> folder_;
    Clock& clock_;
    SerialWorker worker_;
};

} // namespace quorvel
