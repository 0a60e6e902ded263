/*
 * Holds the dictation history in memory, newest first, and the running total of saved keystrokes,
 * each backed by its own JSON file. Loading happens once, in the constructor. Changes to the list
 * alter memory first, then signal, then hand a full snapshot to a delayed saver, so flush() is
 * needed before the file can be relied on. The keystroke total skips the saver and is written at
 * once.
 */
#include "quorvel/core/stores/SessionStore.h"

#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/ModelPaths.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace quorvel {
namespace {

// The reader is checked once at the end, so one bad field rejects the entire record.
std::optional<DictationEntry> decodeRecord(const json& value) {
    JsonFields::ObjectReader r(value);
    DictationEntry e;
    e.date = r.date("date");
    e.durationSec = r.number("durationSec");
    e.id = r.uuid("id");
    e.isRawBorn = r.boolean("isRawBorn");
    e.polished = r.string("polished");
    e.raw = r.string("raw");
    e.starred = r.boolean("starred");
    // A hand-edited count is kept within what the statistics can sum without overflow.
    e.wordCountStored = r.integer("wordCount", 0, INT_MAX);
    if (!r.ok()) return std::nullopt;
    return e;
}

// Writes the count in use, so one computed from the text comes back as a stored count after the
// next load. showRaw is left out and does not outlive the process.
json encodeRecord(const DictationEntry& e) {
    return json{
        {"date", JsonFields::dateValue(e.date)},
        {"durationSec", e.durationSec},
        {"id", JsonFields::uuidText(e.id)},
        {"isRawBorn", e.isRawBorn},
        {"polished", JsonFields::utf8(e.polished)},
        {"raw", JsonFields::utf8(e.raw)},
        {"starred", e.starred},
        {"wordCount", e.wordCount()},
    };
}

QString defaultPath(const QString& relative) {
    return ModelPaths::appSupport() + u'/' + relative;
}

} // namespace

SessionStore::SessionStore(std::optional<QString> sessionsPath, std::optional<QString> counterPath,
                           Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock),
      sessionsFile_(sessionsPath.value_or(defaultPath(u"history/sessions.json"_s)), clock),
      counterFile_(counterPath.value_or(defaultPath(u"history/keystrokes.json"_s)), clock), saver_(clock) {
    load();
}

void SessionStore::load() {
    using Entries = std::vector<DictationEntry>;
    const auto loaded = sessionsFile_.load<Entries>(
        [](const json& v) { return JsonFields::decodeArray<DictationEntry>(v, decodeRecord); });
    // When nothing could be loaded, the list stays as it was constructed.
    if (loaded) {
        entries_ = *loaded;
        sortNewestFirst();
    }
    const auto counter = counterFile_.load<qint64>([](const json& v) -> std::optional<qint64> {
        JsonFields::ObjectReader r(v);
        // The addition in addKeystrokesSaved relies on this total not being negative.
        const qint64 n = r.integer("keystrokesSaved", 0, LLONG_MAX);
        return r.ok() ? std::optional(n) : std::nullopt;
    });
    if (counter) keystrokesSaved_ = *counter;
}

void SessionStore::sortNewestFirst() {
    // The sort is stable, so entries of equal date keep their order. As add() puts the new entry
    // in front first, it stays ahead of older ones with the same date.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const DictationEntry& a, const DictationEntry& b) { return a.date > b.date; });
}

void SessionStore::add(DictationEntry entry) {
    // Each save writes the whole list as one document, so an entry is tried alone before it joins.
    // The log names its date and duration, not its text.
    if (!JsonText::writable(encodeRecord(entry))) {
        qCCritical(lcStores).nospace() << "history: refused an entry that cannot be stored (date "
                                       << entry.date << ", duration " << entry.durationSec << ")";
        return;
    }
    entries_.insert(entries_.begin(), std::move(entry));
    sortNewestFirst();
    emit entriesChanged();
    scheduleSave();
}

void SessionStore::deleteEntry(const QUuid& id) {
    const auto removed = std::erase_if(entries_, [&](const DictationEntry& e) { return e.id == id; });
    if (removed > 0) emit entriesChanged();
    scheduleSave();
}

void SessionStore::deleteAll() {
    entries_.clear();
    emit entriesChanged();
    scheduleSave();
}

// Flips which text is shown and returns the new state, or no value for an unknown id. Nothing is
// saved, since showRaw is not part of the stored record.
std::optional<bool> SessionStore::toggleRawPolish(const QUuid& id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == id; });
    if (it == entries_.end()) return std::nullopt;
    it->showRaw = !it->showRaw;
    emit entriesChanged();
    return it->showRaw;
}

std::optional<bool> SessionStore::toggleStar(const QUuid& id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == id; });
    if (it == entries_.end()) return std::nullopt;
    it->starred = !it->starred;
    // Copied before the signal, because a directly connected slot may change entries_ and leave
    // the iterator dangling.
    const bool starred = it->starred;
    emit entriesChanged();
    scheduleSave();
    return starred;
}

void SessionStore::addKeystrokesSaved(qint64 n) {
    if (n < 1) return;
    // The test subtracts instead of adding, so it cannot overflow itself. With the total 2 below
    // the maximum and n = 5, 5 > 2 holds and the total stops at the maximum.
    keystrokesSaved_ = n > LLONG_MAX - keystrokesSaved_ ? LLONG_MAX : keystrokesSaved_ + n;
    counterFile_.save(json::object({{"keystrokesSaved", keystrokesSaved_}}));
    emit keystrokesSavedChanged();
}

void SessionStore::scheduleSave() {
    // Encoded now, so the delayed save writes the list as it was at this call and does not read
    // entries_ later.
    json snapshot = json::array();
    for (const auto& e : entries_)
        snapshot.push_back(encodeRecord(e));
    saver_.schedule([this, snapshot = std::move(snapshot)] { sessionsFile_.save(snapshot); });
}

void SessionStore::flush() {
    saver_.flush();
}

void SessionStore::discardKeptAside() {
    sessionsFile_.discardKeptAside();
}

std::vector<DictationEntry> SessionStore::entriesFiltered(int maxDays) const {
    const QDateTime now = clock_.now();
    std::vector<DictationEntry> out;
    // The limit is exclusive: 1 keeps today only and 7 keeps today and the six days before.
    // Entries dated after today have negative offsets and pass any limit from 0 up.
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out),
                 [&](const DictationEntry& e) { return e.dayOffset(now) < maxDays; });
    return out;
}

qint64 SessionStore::totalWords() const {
    qint64 total = 0;
    for (const auto& e : entries_)
        total += e.wordCount();
    return total;
}

// Divides all words by all minutes, so long takes weigh more than short ones. 30 words in 10 s and
// 90 words in 30 s give 120 words in 40 s, or 180 a minute.
std::optional<qint64> SessionStore::wpmAverage() const {
    double words = 0, seconds = 0;
    bool any = false;
    for (const auto& e : entries_) {
        // Written as a negation so that a NaN duration is skipped too, along with its words.
        if (!(e.durationSec > 0)) continue;
        any = true;
        words += static_cast<double>(e.wordCount());
        seconds += e.durationSec;
    }
    const double minutes = seconds / 60.0;
    // Minutes can still be 0 here if a tiny sum of seconds vanishes in the division by 60.
    if (!any || !(minutes > 0)) return std::nullopt;
    return JsonFields::clampToInteger(std::round(words / minutes), LLONG_MIN, LLONG_MAX);
}

} // namespace quorvel
