// The user's vocabulary rows, saved whole to "vocabulary.json" 0.4 s after every change.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/base/DebouncedSaver.h"
#include "quorvel/core/base/JSONFileStore.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quorvel {

struct VocabRow {
    QUuid id;
    QString word;
    QString age; // a label; "just now" when the pane adds a word, never recomputed
    bool starred = false;

    friend bool operator==(const VocabRow&, const VocabRow&) = default;
};

class VocabStore : public QObject {
    Q_OBJECT
public:
    // The one store of the process, created on first use with the default file.
    static VocabStore& shared();

    explicit VocabStore(std::optional<QString> path = std::nullopt, Clock& clock = Clock::system(),
                        QObject* parent = nullptr);

    const std::vector<VocabRow>& rows() const { return rows_; }
    // Every write stores the list, notifies and schedules a save of it.
    void setRows(std::vector<VocabRow> rows);

    // Writes a pending save now; the application calls it when it quits.
    void flush();

signals:
    void rowsChanged();

private:
    StoreFile file_;
    std::vector<VocabRow> rows_;
    DebouncedSaver saver_;
};

} // namespace quorvel
