/*
 * Archives dictation takes on disk: a WAV file and a JSON file per take, sharing a time stamp as
 * their name, plus one line per take in a running activity log. The caller's thread only logs a
 * summary and reads the clock; all file work is posted to a worker. For each take the worker
 * clears leftovers, writes the pair if audio is wanted, appends the log line, prunes by age and
 * finally deletes files without a partner. That order matters, because each step relies on what
 * the one before it left.
 */
#include "quorvel/core/stores/RecordingStore.h"

#include "quorvel/core/audio/WavWriter.h"
#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/IcuDates.h"
#include "quorvel/core/base/JsonFields.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/ModelPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <climits>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Returns the file names that end in the given ending, with it cut off, so both folders can be
// compared by stamp. Hidden files count too, and the ending must match in case.
QSet<QString> stampsIn(const QString& folder, const QString& ending) {
    QSet<QString> stamps;
    const auto names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        if (name.endsWith(ending)) stamps.insert(name.chopped(ending.size()));
    return stamps;
}

// Drops the fraction, so 12.9 becomes 12, and limits the result to the 64-bit range that %lld
// prints.
qint64 wholeMs(double ms) {
    return JsonFields::clampToInteger(std::trunc(ms), LLONG_MIN, LLONG_MAX);
}

} // namespace

RecordingStore::RecordingStore(std::optional<QString> recordingsFolder, Clock& clock)
    : folder_(std::move(recordingsFolder)), clock_(clock),
      worker_(u"quorvel-recordings"_s, QThread::LowPriority) {}

QString RecordingStore::recordingsFolder() const {
    // The default is worked out on each call, not kept from construction.
    return folder_.value_or(ModelPaths::appSupport() + u"/recordings"_s);
}

QString RecordingStore::ensure(const QString& path) {
    ModelPaths::ensureDirectory(path);
    return path;
}

// The stamp is the key that pairs a WAV file with its JSON file. The fixed locale keeps names the
// same for every user: 4 March 2025, 09:05:07.042 gives 2025-03-04_09-05-07-042, which also sorts
// by time.
QString RecordingStore::stamp(const QDateTime& timestamp) {
    return IcuDates::format(timestamp, "yyyy-MM-dd_HH-mm-ss-SSS", "en_US_POSIX");
}

// The line holds settings, app names and timings, but neither the raw or polished text nor the
// window title. Keep it that way when adding fields, since it goes to the log for every take.
QString RecordingStore::summaryLine(const DictationRecord& r) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    return QString::asprintf("dictation app=%s bundle=%s mode=%s style=%s cleanup=%s polishOn=%s modelRan=%s "
                             "path=%s tier=%s cold=%s "
                             "loadMs=%lld genMs=%lld sttMs=%lld dur=%.1fs",
                             qUtf8Printable(r.appName), qUtf8Printable(r.appBundleID), qUtf8Printable(r.mode),
                             qUtf8Printable(r.style), qUtf8Printable(r.cleanup), flag(r.polishEnabled),
                             flag(r.modelRan), qUtf8Printable(r.polishPath), qUtf8Printable(r.tier),
                             flag(r.loadWasCold), wholeMs(r.loadMs), wholeMs(r.generateMs),
                             wholeMs(r.transcribeMs), r.durationSec);
}

void RecordingStore::record(DictationRecord record, std::vector<float> samples, bool saveAudio,
                            RecordingRetention retention) {
    qCInfo(lcDictation).noquote() << summaryLine(record);
    // The clock is read here, on the caller's thread; the worker only uses the value.
    const QDateTime now = clock_.now();
    // The lambda owns the record and the samples, so the caller may drop its own at once. persist
    // then takes the record by value, as it changes wavFile.
    worker_.post([this, record = std::move(record), samples = std::move(samples), saveAudio, retention, now] {
        persist(record, samples, saveAudio, retention, now);
    });
}

void RecordingStore::deleteAll() {
    // Runs on the same worker as persist, which creates the folders again when the next take needs
    // them.
    worker_.post([this] {
        const QString folder = recordingsFolder();
        QDir(folder + u"/audio"_s).removeRecursively();
        QDir(folder + u"/meta"_s).removeRecursively();
        QFile::remove(folder + u"/activity.jsonl"_s);
    });
}

void RecordingStore::persist(DictationRecord record, const std::vector<float>& samples, bool saveAudio,
                             RecordingRetention retention, const QDateTime& now) const {
    record.wavFile.reset(); // set below only when this take's audio is on disk
    const QString stampText = stamp(record.timestamp);
    const QString folder = ensure(recordingsFolder());
    const QString audioFolder = folder + u"/audio"_s;
    const QString metaFolder = folder + u"/meta"_s;
    // This worker is the only writer here and writes nothing between takes, so any temporary is
    // one a killed write left: hidden, it would escape pruning and stay for good.
    AtomicFile::removeStaleTemporariesIn(audioFolder);
    AtomicFile::removeStaleTemporariesIn(metaFolder);
    if (saveAudio) {
        const QString wavName = stampText + u".wav"_s;
        // The WAV file goes first because the JSON written next carries its relative path. If this
        // write fails, the JSON has no wavFile, and reconcilePairs removes it for lack of a WAV
        // with that stamp.
        if (WavWriter::write16kMono(samples, ensure(audioFolder) + u'/' + wavName))
            record.wavFile = u"audio/"_s + wavName;
        const auto meta = JsonText::write(record.toJson(), JsonText::Layout::pretty);
        const bool metaWritten =
            meta && AtomicFile::write(ensure(metaFolder) + u'/' + stampText + u".json"_s, *meta);
        // Without its metadata the WAV file is removed by the reconciliation below, so the activity
        // line must not name it.
        if (!metaWritten) record.wavFile.reset();
    }
    // Written for every take, with or without audio, and only now that wavFile is final. Pruning
    // leaves this log alone, so an old line can name a WAV file that has since been deleted.
    appendLedger(folder, record);
    prune(ensure(audioFolder), u"wav"_s, retention, now);
    prune(ensure(metaFolder), u"json"_s, retention, now);
    // Must come after both prunes. They judge each file by its own time, so a WAV file can be past
    // the cutoff while its JSON, written a moment later, is not; this removes the one left over.
    reconcilePairs(audioFolder, metaFolder);
}

void RecordingStore::appendLedger(const QString& folder, const DictationRecord& record) const {
    const auto line = JsonText::write(record.toJson(), JsonText::Layout::compact);
    if (!line) return;
    AtomicFile::appendLine(ensure(folder) + u"/activity.jsonl"_s, *line);
}

void RecordingStore::prune(const QString& folder, const QString& ext, RecordingRetention retention,
                           const QDateTime& now) {
    const auto kept = RecordingRetentions::keptSeconds(retention);
    if (!kept) return;
    // With a week's retention at noon on 4 March 2025 UTC, the cutoff is noon on 25 February. A
    // file changed exactly then stays.
    const QDateTime cutoff = now.addSecs(-*kept);
    const auto entries = QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != ext) continue;
        const QDateTime modified = entry.lastModified();
        // A file whose time cannot be read is kept.
        if (modified.isValid() && modified < cutoff) QFile::remove(entry.absoluteFilePath());
    }
}

// Deletes what only one folder has. With WAV files A and B and JSON files B and C, A.wav and
// C.json go and the pair B stays.
void RecordingStore::reconcilePairs(const QString& audioFolder, const QString& metaFolder) {
    const QSet<QString> audio = stampsIn(ensure(audioFolder), u".wav"_s);
    const QSet<QString> meta = stampsIn(ensure(metaFolder), u".json"_s);
    for (const QString& s : audio)
        if (!meta.contains(s)) QFile::remove(audioFolder + u'/' + s + u".wav"_s);
    for (const QString& s : meta)
        if (!audio.contains(s)) QFile::remove(metaFolder + u'/' + s + u".json"_s);
}

} // namespace quorvel
