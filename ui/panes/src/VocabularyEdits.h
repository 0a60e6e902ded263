// The Vocabulary pane's changes to the list of words, as pure functions of the rows: adding a typed
// word, starring (to the top) or unstarring (in place), and removing. The pane writes the result back
// to the store and then tells the action table.
#pragma once

#include "quorvel/core/stores/VocabStore.h"

#include <optional>
#include <vector>

namespace quorvel::VocabularyEdits {

// The draft trimmed of white space at both ends; none when nothing is left.
std::optional<QString> wordOf(const QString& draft);

// The rows with `word` appended as a new row ("just now", not starred); a word already listed is added
// again.
std::vector<VocabRow> added(std::vector<VocabRow> rows, const QString& word, const QUuid& id);

// The rows with `row` starred and moved to the top, or unstarred where it is; none when no row equals it
// any more (all four fields).
std::optional<std::vector<VocabRow>> starToggled(std::vector<VocabRow> rows, const VocabRow& row);

// The rows without any of identifier `id`, the others in their order.
std::vector<VocabRow> removed(std::vector<VocabRow> rows, const QUuid& id);

} // namespace quorvel::VocabularyEdits
