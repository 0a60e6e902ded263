/*
 * Holds the vocabulary rows and mirrors them to a JSON file. The list is replaced as a whole:
 * setRows() stores it, signals, and schedules a save of a snapshot. There is no call here for
 * changing a single row, so an edit means passing the complete new list.
 */
#include "quorvel/core/stores/VocabStore.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/ModelPaths.h"

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

std::optional<VocabRow> decodeRow(const json& value) {
    JsonFields::ObjectReader r(value);
    VocabRow row;
    row.age = r.string("age");
    row.id = r.uuid("id");
    row.starred = r.boolean("starred");
    row.word = r.string("word");
    // One field the reader rejects discards the row.
    if (!r.ok()) return std::nullopt;
    return row;
}

} // namespace

VocabStore& VocabStore::shared() {
    // Created on first use, and only once even if several threads ask together. It is never
    // deleted, so no destructor runs at exit and a pending save depends on flush().
    static VocabStore* store = new VocabStore; // lives for the whole process
    return *store;
}

VocabStore::VocabStore(std::optional<QString> path, Clock& clock, QObject* parent)
    : QObject(parent), file_(path.value_or(ModelPaths::appSupport() + u"/vocabulary.json"_s), clock),
      saver_(clock) {
    auto loaded = file_.load<std::vector<VocabRow>>(
        [](const json& v) { return JsonFields::decodeArray<VocabRow>(v, decodeRow); });
    // Through the same path as any change: the loaded list is written back 0.4 s later.
    if (loaded) setRows(std::move(*loaded));
}

void VocabStore::setRows(std::vector<VocabRow> rows) {
    rows_ = std::move(rows);
    emit rowsChanged();
    // The snapshot is taken from rows_ after the signal and belongs to the lambda, so later
    // changes do not reach this save.
    json snapshot = json::array();
    for (const auto& row : rows_)
        snapshot.push_back(json{{"age", JsonFields::utf8(row.age)},
                                {"id", JsonFields::uuidText(row.id)},
                                {"starred", row.starred},
                                {"word", JsonFields::utf8(row.word)}});
    saver_.schedule([this, snapshot = std::move(snapshot)] { file_.save(snapshot); });
}

void VocabStore::flush() {
    saver_.flush();
}

} // namespace quorvel
