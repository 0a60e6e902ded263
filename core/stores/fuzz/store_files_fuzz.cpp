// libFuzzer target: the stores' files as a hand edit, another program or a damaged disk may leave them.
//
// Input layout: byte 0 picks the file, the rest is its content (none: the file is missing).
//   0 history/sessions.json   1 history/keystrokes.json   2 transcripts.json   3 vocabulary.json
//   4 a recording's metadata file: what it decodes to is handed to the archive as a new take, whose
//     activity log already holds the same bytes
// What must hold, beside no crash or hang: a file that does not load is kept aside byte for byte at the
// next save; one that loads keeps every entry it held, so that after the next change (a new entry) the
// file reads back as the loaded entries plus the new one; nothing is written outside the scratch folder.
#include "CoreFuzzSupport.h"
#include "ManualClock.h"
#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/core/stores/RecordingStore.h"
#include "quorvel/core/stores/SessionStore.h"
#include "quorvel/core/stores/TranscriptStore.h"
#include "quorvel/core/stores/VocabStore.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

using namespace quorvel;
using namespace Qt::StringLiterals;

namespace {

const QUuid newId = QUuid::fromString(u"00000000-0000-4000-8000-0000000000F0"_s);

// The copies of `path` kept aside ("<name>.corrupt-<stamp>").
QStringList keptAside(const QString& path) {
    const QFileInfo info(path);
    return info.absoluteDir().entryList({info.fileName() + u".corrupt-*"_s}, QDir::Files | QDir::Hidden);
}

// How many entries the content holds as JSON, when it is an array; none for anything else.
std::optional<std::size_t> arrayLength(const QByteArray& bytes) {
    const auto value =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!value.is_array()) return std::nullopt;
    return value.size();
}

// A store that keeps a list: `make` makes one of the file, `items` gives its list, `add` adds a new
// entry and writes the file at once, `place` puts the new entry where the store keeps it.
template <class Store, class Item> struct ListStore {
    std::function<std::unique_ptr<Store>()> make;
    std::function<std::vector<Item>(Store&)> items;
    std::function<Item(Store&)> add;
    std::function<void(std::vector<Item>&, Item)> place;
};

template <class Item> void newestFirst(std::vector<Item>& list, Item item) {
    list.insert(list.begin(), std::move(item));
    std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.date > b.date; });
}

template <class Store, class Item>
void checkListStore(const QString& path, const std::optional<QByteArray>& content,
                    const ListStore<Store, Item>& store) {
    auto first = store.make();
    std::vector<Item> expected = store.items(*first);
    const std::size_t loaded = expected.size();
    store.place(expected, store.add(*first));
    first.reset();

    const QStringList kept = keptAside(path);
    if (!kept.isEmpty()) {
        QV_FUZZ_CHECK(kept.size() == 1, "more than one copy kept aside");
        QV_FUZZ_CHECK(content &&
                          fuzz::readFile(QFileInfo(path).absolutePath() + u'/' + kept.front()) == *content,
                      "the copy kept aside is not the file as it was");
        QV_FUZZ_CHECK(loaded == 0, "a file kept aside although its entries were loaded");
    } else if (content && !content->isEmpty()) {
        // Written over: only a file whose every entry was loaded.
        QV_FUZZ_CHECK(arrayLength(*content) == loaded, "a file that did not load was written over");
    }

    auto second = store.make();
    QV_FUZZ_CHECK(store.items(*second) == expected, "the file did not read back as it was saved");
    QV_FUZZ_CHECK(keptAside(path).size() == kept.size(), "the file written does not load");
}

void sessions(const QString& folder, const std::optional<QByteArray>& content, Clock& clock) {
    const QString path = folder + u"/history/sessions.json"_s;
    const QString counter = folder + u"/history/keystrokes.json"_s;
    checkListStore<SessionStore, DictationEntry>(
        path, content,
        {[&] { return std::make_unique<SessionStore>(path, counter, clock); },
         [](SessionStore& s) { return s.entries(); },
         [&](SessionStore& s) {
             DictationEntry entry;
             entry.id = newId;
             entry.date = clock.now();
             entry.durationSec = 1.5;
             entry.polished = u"A new entry"_s;
             entry.raw = u"a new entry"_s;
             entry.wordCountStored = 3;
             s.add(entry);
             s.flush();
             return entry;
         },
         newestFirst<DictationEntry>});
}

void keystrokes(const QString& folder, const std::optional<QByteArray>& content, Clock& clock) {
    const QString sessionsPath = folder + u"/history/sessions.json"_s;
    const QString path = folder + u"/history/keystrokes.json"_s;
    qint64 loaded = 0;
    {
        SessionStore store(sessionsPath, path, clock);
        loaded = store.keystrokesSaved();
        QV_FUZZ_CHECK(loaded >= 0, "a negative total");
        store.addKeystrokesSaved(7);
    }
    const QStringList kept = keptAside(path);
    if (!kept.isEmpty()) {
        QV_FUZZ_CHECK(content && fuzz::readFile(folder + u"/history/"_s + kept.front()) == *content,
                      "the copy kept aside is not the file as it was");
    } else if (content && !content->isEmpty()) {
        const auto value = nlohmann::json::parse(content->constData(), content->constData() + content->size(),
                                                 nullptr, false);
        QV_FUZZ_CHECK(value.is_object() && value.contains("keystrokesSaved") &&
                          value["keystrokesSaved"].is_number(),
                      "a counter that did not load was written over");
    }
    SessionStore again(sessionsPath, path, clock);
    QV_FUZZ_CHECK(again.keystrokesSaved() == (loaded > LLONG_MAX - 7 ? LLONG_MAX : loaded + 7),
                  "the total did not read back as it was saved");
}

void transcripts(const QString& folder, const std::optional<QByteArray>& content, Clock& clock) {
    const QString path = folder + u"/transcripts.json"_s;
    checkListStore<TranscriptStore, TranscriptItem>(
        path, content,
        {[&] { return std::make_unique<TranscriptStore>(path, clock); },
         [](TranscriptStore& s) { return s.items(); },
         [](TranscriptStore& s) {
             const QUuid id = s.begin(u"talk.wav"_s, 75, u"English"_s);
             s.complete(id, u"A new transcript"_s, 75.5);
             s.flush();
             return s.items().front();
         },
         newestFirst<TranscriptItem>});
}

void vocabulary(const QString& folder, const std::optional<QByteArray>& content, Clock& clock) {
    const QString path = folder + u"/vocabulary.json"_s;
    checkListStore<VocabStore, VocabRow>(
        path, content,
        {[&] { return std::make_unique<VocabStore>(path, clock); }, [](VocabStore& s) { return s.rows(); },
         [](VocabStore& s) {
             const VocabRow row{newId, u"Quorvel"_s, u"just now"_s, true};
             auto rows = s.rows();
             rows.push_back(row);
             s.setRows(std::move(rows));
             s.flush();
             return row;
         },
         [](std::vector<VocabRow>& list, VocabRow row) { list.push_back(row); }});
}

// Splits the log into its lines, the last one's line feed included in none.
QList<QByteArray> lines(const QByteArray& log) {
    QList<QByteArray> all = log.split('\n');
    if (!all.isEmpty() && all.back().isEmpty()) all.removeLast();
    return all;
}

void recording(const QString& folder, const std::optional<QByteArray>& content, Clock& clock) {
    if (!content) return;
    const QString meta = folder + u"/incoming.json"_s;
    fuzz::writeFile(meta, *content);
    const auto read = JSONFileStore::read(meta);
    if (read.status != JSONFileStore::ReadStatus::ok) return;
    const auto record = DictationRecord::fromJson(read.value);
    if (!record) return;
    const auto text = JsonText::write(record->toJson(), JsonText::Layout::pretty);
    // A record written without a time stamp has no file name; the archive refuses nothing else.
    if (!text) return;
    QV_FUZZ_CHECK(DictationRecord::fromJson(nlohmann::json::parse(text->toStdString())) == record,
                  "a metadata file that does not read back as written");

    const QString recordings = folder + u"/recordings"_s;
    QDir().mkpath(recordings);
    const QString log = recordings + u"/activity.jsonl"_s;
    fuzz::writeFile(log, *content);
    RecordingStore store(recordings, clock);
    store.record(*record, std::vector<float>(160, 0.25f), true, RecordingRetention::forever);
    store.waitForIdle();

    const QString stamp = RecordingStore::stamp(record->timestamp);
    DictationRecord stored = *record;
    stored.wavFile = u"audio/"_s + stamp + u".wav"_s;
    const QByteArray metaFile = fuzz::readFile(recordings + u"/meta/"_s + stamp + u".json"_s);
    QV_FUZZ_CHECK(DictationRecord::fromJson(nlohmann::json::parse(metaFile.toStdString(), nullptr, false)) ==
                      stored,
                  "the take's metadata does not read back");
    QV_FUZZ_CHECK(QFileInfo(recordings + u'/' + *stored.wavFile).isFile(), "the take's audio is missing");

    // The log gains one whole line, after the lines it had (a last one left unfinished is ended).
    const QByteArray after = fuzz::readFile(log);
    QV_FUZZ_CHECK(after.startsWith(*content) && after.endsWith('\n'), "the activity log was not appended to");
    const QList<QByteArray> before = lines(*content), now = lines(after);
    QV_FUZZ_CHECK(now.size() == before.size() + 1, "the activity log did not gain one line");
    QV_FUZZ_CHECK(
        DictationRecord::fromJson(nlohmann::json::parse(now.back().toStdString(), nullptr, false)) == stored,
        "the take's activity line does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const fuzz::FuzzHome home;
    home.reset();
    static test::ManualClock clock;
    const QString folder = home.path();
    const std::optional<QByteArray> content =
        size > 1 ? std::optional(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1)))
                 : std::nullopt;
    static const std::array<const char*, 4> files = {"history/sessions.json", "history/keystrokes.json",
                                                     "transcripts.json", "vocabulary.json"};
    const int kind = data[0] % 5;
    if (kind < 4 && content) {
        const QString path = folder + u'/' + QString::fromLatin1(files[std::size_t(kind)]);
        fuzz::writeFile(path, *content);
    }
    switch (kind) {
    case 0:
        sessions(folder, content, clock);
        break;
    case 1:
        keystrokes(folder, content, clock);
        break;
    case 2:
        transcripts(folder, content, clock);
        break;
    case 3:
        vocabulary(folder, content, clock);
        break;
    default:
        recording(folder, content, clock);
        break;
    }
    clock.advance(std::chrono::milliseconds(0)); // lets go of the timers of the stores gone
    home.check();
    return 0;
}
