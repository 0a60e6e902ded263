// The dictation history (newest first) and the running keystrokes-saved total, with their files
// "history/sessions.json" (debounced) and "history/keystrokes.json" (written at once).
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/base/DebouncedSaver.h"
#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/stores/DictationEntry.h"

#include <QObject>

#include <optional>
#include <vector>

namespace quorvel {

class SessionStore : public QObject {
    Q_OBJECT
public:
    // No path means the default place in the data folder. The files are read only here.
    explicit SessionStore(std::optional<QString> sessionsPath = std::nullopt,
                          std::optional<QString> counterPath = std::nullopt, Clock& clock = Clock::system(),
                          QObject* parent = nullptr);

    const std::vector<DictationEntry>& entries() const { return entries_; }
    qint64 keystrokesSaved() const { return keystrokesSaved_; }

    // An entry that cannot be stored (a date outside the years 0-9999, a duration that is no finite
    // number) is refused with a logged error: it would make every later save of the file fail.
    void add(DictationEntry entry);
    // Removes every entry with the id; saves in any case.
    void deleteEntry(const QUuid& id);
    // Empties the history; the keystrokes total stays.
    void deleteAll();
    // The new value of the flag, or none for an unknown id. Not saved.
    std::optional<bool> toggleRawPolish(const QUuid& id);
    std::optional<bool> toggleStar(const QUuid& id);
    // Adds n (> 0) and writes the counter file before returning; saturates at the 64-bit maximum.
    void addKeystrokesSaved(qint64 n);

    std::vector<DictationEntry> entriesFiltered(int maxDays) const;
    qint64 totalWords() const;
    std::optional<qint64> wpmAverage() const;

    // Writes a pending save now; the application calls it when it quits.
    void flush();
    // Removes damaged copies kept aside so that deleting all data leaves none of the user's text.
    void discardKeptAside();

signals:
    void entriesChanged();
    void keystrokesSavedChanged();

private:
    void load();
    void scheduleSave();
    void sortNewestFirst();

    Clock& clock_;
    StoreFile sessionsFile_;
    StoreFile counterFile_;
    std::vector<DictationEntry> entries_;
    qint64 keystrokesSaved_ = 0;
    DebouncedSaver saver_;
};

} // namespace quorvel
