/*
 * Each function that changes the rows takes the list by value and returns the altered copy, so the
 * caller's own list stays as it was.
 */
#include "VocabularyEdits.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel::VocabularyEdits {

std::optional<QString> wordOf(const QString& draft) {
    QString word = draft.trimmed();
    if (word.isEmpty()) return std::nullopt;
    return word;
}

std::vector<VocabRow> added(std::vector<VocabRow> rows, const QString& word, const QUuid& id) {
    rows.push_back({id, word, u"just now"_s, false});
    return rows;
}

std::optional<std::vector<VocabRow>> starToggled(std::vector<VocabRow> rows, const VocabRow& row) {
    const auto it = std::find(rows.begin(), rows.end(), row);
    if (it == rows.end()) return std::nullopt;
    if (it->starred) {
        it->starred = false;
        return rows;
    }
    // The row is copied out first, since the erase makes `it` invalid. Starring C in A, B, C gives
    // C, A, B.
    VocabRow starred = *it;
    starred.starred = true;
    rows.erase(it);
    rows.insert(rows.begin(), starred);
    return rows;
}

std::vector<VocabRow> removed(std::vector<VocabRow> rows, const QUuid& id) {
    std::erase_if(rows, [&](const VocabRow& r) { return r.id == id; });
    return rows;
}

} // namespace quorvel::VocabularyEdits
