/*
 * Tracks file transcriptions from start to finish and keeps the finished ones on disk. begin()
 * adds a running item and returns its id, updateProgress() moves it along, and complete() or
 * fail() ends it. Running items live in memory only, so a restart forgets them. Changes signal
 * listeners first; those that touch finished items then schedule a save of a snapshot.
 */
#include "quorvel/core/stores/TranscriptStore.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/stores/DayGrouping.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

std::optional<TranscriptItem> decodeRecord(const json& value) {
    JsonFields::ObjectReader r(value);
    TranscriptItem item;
    item.date = r.date("date");
    item.durationSec = r.number("durationSec");
    item.id = r.uuid("id");
    item.language = r.string("language");
    item.name = r.string("name");
    item.text = r.string("text");
    // Neither field is in the file: only finished items are written, so a loaded one is finished.
    item.progress = 1;
    item.done = true;
    if (!r.ok()) return std::nullopt;
    return item;
}

json encodeRecord(const TranscriptItem& item) {
    return json{
        {"date", JsonFields::dateValue(item.date)}, {"durationSec", item.durationSec},
        {"id", JsonFields::uuidText(item.id)},      {"language", JsonFields::utf8(item.language)},
        {"name", JsonFields::utf8(item.name)},      {"text", JsonFields::utf8(item.text)},
    };
}

} // namespace

QString TranscriptItem::format(double seconds) {
    // Zero, negative and NaN all end here, as none of them is greater than 0.
    if (!(seconds > 0)) return u"0:00"_s;
    // Clamped before the conversion: a hand-edited duration must not overflow it.
    const qint64 s = JsonFields::clampToInteger(std::round(seconds), 0, LLONG_MAX);
    // Rounding came first, so 59.6 s is 60 and shows as 1:00, not 0:60. From 3600 s the hours
    // appear: 3725 s gives 1:02:05.
    if (s < 3600) return QString::asprintf("%lld:%02lld", (s % 3600) / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString TranscriptItem::meta(const QDateTime& now) const {
    // A running item shows neither its language nor its day.
    if (!done) return format(durationSec) + u" · TRANSCRIBING…"_s;
    return format(durationSec) + u" · "_s + language.toUpper() + u" · "_s + DayGrouping::label(date, now);
}

TranscriptStore::TranscriptStore(std::optional<QString> path, Clock& clock, QObject* parent)
    : QObject(parent), file_(path.value_or(ModelPaths::appSupport() + u"/transcripts.json"_s), clock),
      clock_(clock), saver_(clock) {
    load();
}

void TranscriptStore::load() {
    auto loaded = file_.load<std::vector<TranscriptItem>>(
        [](const json& v) { return JsonFields::decodeArray<TranscriptItem>(v, decodeRecord); });
    if (!loaded) return;
    // Stable, so transcripts with equal dates keep the order they have in the file.
    std::stable_sort(loaded->begin(), loaded->end(),
                     [](const auto& a, const auto& b) { return a.date > b.date; });
    items_ = std::move(*loaded);
}

// The pointer leads into the vector and dies with an insertion or removal. Callers must finish
// with it before they emit, since a connected slot may change the list.
TranscriptItem* TranscriptStore::find(const QUuid& id) {
    const auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.id == id; });
    return it == items_.end() ? nullptr : &*it;
}

QUuid TranscriptStore::begin(const QString& name, double durationSec, const QString& language) {
    TranscriptItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.date = clock_.now();
    item.durationSec = durationSec;
    item.language = language;
    // Tested before the item joins the list, because a later save writes all finished items as one
    // document. The null id returned on refusal tells the caller that nothing was added.
    if (!JsonText::writable(encodeRecord(item))) {
        qCCritical(lcStores).nospace() << "transcripts: refused a transcript that cannot be stored (date "
                                       << item.date << ", duration " << durationSec << ")";
        return {};
    }
    // The newest item goes in front without a new sort. No save is scheduled, as scheduleSave()
    // would skip a running item anyway.
    items_.insert(items_.begin(), item);
    emit itemsChanged();
    return item.id;
}

void TranscriptStore::updateProgress(const QUuid& id, double progress) {
    TranscriptItem* item = find(id);
    if (!item) return;
    // Limits progress to 0 to 1. NaN fails both comparisons and becomes 0.
    item->progress = progress > 1 ? 1 : (progress > 0 ? progress : 0);
    emit itemsChanged();
}

void TranscriptStore::complete(const QUuid& id, const QString& text, std::optional<double> durationSec) {
    TranscriptItem* item = find(id);
    if (!item) return;
    item->text = text;
    item->progress = 1;
    item->done = true;
    // A measured duration replaces the one given at the start only if it is finite, as JSON has no
    // number for infinity or NaN.
    if (durationSec && std::isfinite(*durationSec))
        item->durationSec = *durationSec;
    else if (durationSec)
        qCCritical(lcStores) << "transcripts: kept the duration from the start instead of" << *durationSec;
    emit itemsChanged();
    scheduleSave();
}

void TranscriptStore::fail(const QUuid& id) {
    // Schedules no save, because a running item was never in the file. The signal is sent only if
    // something was removed.
    if (std::erase_if(items_, [&](const auto& item) { return item.id == id; }) > 0) emit itemsChanged();
}

void TranscriptStore::deleteItem(const QUuid& id) {
    // Shares the removal with fail(), then saves, since the item may be a finished one that is on
    // disk.
    fail(id);
    scheduleSave();
}

void TranscriptStore::deleteAll() {
    items_.clear();
    emit itemsChanged();
    scheduleSave();
}

void TranscriptStore::scheduleSave() {
    json snapshot = json::array();
    // Unfinished items are skipped, which is what lets decodeRecord mark everything it reads as
    // done.
    for (const auto& item : items_)
        if (item.done) snapshot.push_back(encodeRecord(item));
    saver_.schedule([this, snapshot = std::move(snapshot)] { file_.save(snapshot); });
}

void TranscriptStore::flush() {
    saver_.flush();
}

void TranscriptStore::discardKeptAside() {
    file_.discardKeptAside();
}

} // namespace quorvel
