/*
 * Installs a speech model into a folder by downloading its source files to a staging folder inside
 * it, converting them there into the final files, and writing a record of the sources and of the
 * results' sizes and sums. The record is written last and removed first, so its presence marks a
 * finished install. A later call verifies a finished install instead of repeating it, and
 * continues from whatever files were left in staging. The state of broken-off transfers is kept in
 * memory between calls, and a mutex lets one install run at a time per object.
 */
#include "quorvel/core/speech/SpeechModelDownloader.h"

#include "quorvel/asr/ModelConversion.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/DiskSpace.h"
#include "quorvel/core/base/JsonFields.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace quorvel {

namespace {

// Records with another number are treated as absent, so changing it makes existing folders install
// again.
constexpr int recordFormat = 1;
// The download's share of the fraction reported; the conversion takes the rest.
constexpr double downloadShare = 0.9;
// The longest a transfer may wait for data before it counts as broken off (and resumable).
constexpr int stallTimeoutMs = 60'000;

// The order matters: readRecordOrThrow() compares the record's entries with these names position
// by position.
const QString convertedFiles[] = {u"config.json"_s, u"model.safetensors"_s};

SpeechModelInstaller::Outcome failure(const QString& text) {
    return {text, {}, false};
}
// Carries an error text as a failure does, so callers that look at `error` alone also stop; the
// last field sets the two apart.
SpeechModelInstaller::Outcome cancelled() {
    return {u"The speech model download was cancelled."_s, {}, true};
}

// The digest of a file's first `limit` bytes (all of it when negative), read in pieces so that a
// cancellation is heard within one; none when the file cannot be read or the token is cancelled.
std::optional<Sha256> hashFile(const QString& path, const CancellationToken& cancel, qint64 limit = -1) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 left = limit < 0 ? file.size() : limit;
    // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB. A read that ends before `left` reaches zero
    // means the file is shorter than asked for, and gives no digest.
    while (left > 0) {
        if (cancel.isCancelled()) return std::nullopt;
        const qint64 n = file.read(buffer.data(), std::min<qint64>(buffer.size(), left));
        if (n <= 0) return std::nullopt;
        hash.add(QByteArrayView(buffer.constData(), n));
        left -= n;
    }
    return hash;
}

// One file's transfer, run to its end on this thread: the download's handlers arrive through a
// local event loop, and a cancellation reaches the transfer through the same loop.
DownloadResult fetch(const QUrl& url, const QString& path, std::optional<DownloadResume> resume,
                     qint64 expectedBytes, const std::function<void(qint64)>& received,
                     const CancellationToken& cancel) {
    QEventLoop loop;
    std::optional<DownloadResult> result;
    QNetworkRequest request(url);
    request.setTransferTimeout(stallTimeoutMs);
    FileDownload download(request, path, std::move(resume), expectedBytes,
                          {[&](qint64 bytes, qint64) { received(bytes); }, [&] { received(0); },
                           [&](DownloadResult r) {
                               result = std::move(r);
                               loop.quit();
                           }});
    // Declared after `download`, and so destroyed before it: a cancellation still queued to this
    // object is dropped and cannot reach a transfer that is gone.
    QObject context;
    // The token may be cancelled from another thread, so the call is queued to this thread's loop
    // and not made directly.
    const auto subscription = cancel.onCancel([&] {
        QMetaObject::invokeMethod(
            &context, [&] { download.cancel(); }, Qt::QueuedConnection);
    });
    // The transfer may have ended before this point, and its quit() would have had no effect on a
    // loop not yet running; entering the loop then would wait for good.
    if (!result) loop.exec();
    return *result;
}

} // namespace

struct SpeechModelDownloader::Installed {
    QList<SpeechModelFile> files; // the converted files with their own sizes and sums
};

// An empty `freeBytes` falls back to the real disk query; passing a function replaces it.
SpeechModelDownloader::SpeechModelDownloader(SpeechModelSource source, SpeechModelSpace::FreeBytes freeBytes)
    : source_(std::move(source)), freeBytes_(freeBytes ? std::move(freeBytes) : DiskSpace::available) {}

// The record, when it names this build's source and every file it lists is there at its size.
std::optional<SpeechModelDownloader::Installed>
SpeechModelDownloader::readRecord(const QString& folder) const {
    try {
        return readRecordOrThrow(folder);
    } catch (const nlohmann::json::exception&) { // a value of the wrong type: a damaged record
        return std::nullopt;
    }
}

std::optional<SpeechModelDownloader::Installed>
SpeechModelDownloader::readRecordOrThrow(const QString& folder) const {
    QFile file(folder + u'/' + recordName());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which is no object and
    // so fails the next check.
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object() || json.value("format", 0) != recordFormat) return std::nullopt;
    const auto& source = json.value("source", nlohmann::json());
    // The sources must match in number, order, name and sum, so a folder converted from other
    // source files does not count as installed.
    if (!source.is_array() || source.size() != std::size_t(source_.files.size())) return std::nullopt;
    for (std::size_t i = 0; i < source.size(); ++i) {
        JsonFields::ObjectReader entry(source[i]);
        const auto& want = source_.files[qsizetype(i)];
        if (entry.string("name") != want.name || entry.string("sha256") != want.sha256 || !entry.ok())
            return std::nullopt;
    }
    Installed installed;
    const auto& files = json.value("files", nlohmann::json());
    if (!files.is_array()) return std::nullopt;
    for (const auto& f : files) {
        JsonFields::ObjectReader entry(f);
        SpeechModelFile converted{entry.string("name"),
                                  entry.integer("bytes", 0, std::numeric_limits<qint64>::max()),
                                  entry.string("sha256")};
        if (!entry.ok()) return std::nullopt;
        installed.files << converted;
    }
    if (installed.files.size() != qsizetype(std::size(convertedFiles))) return std::nullopt;
    for (std::size_t i = 0; i < std::size(convertedFiles); ++i) {
        const auto& converted = installed.files[qsizetype(i)];
        // Sizes are compared here, not sums, which keeps the check quick; install() reads the
        // files in full.
        const QFileInfo info(folder + u'/' + converted.name);
        if (converted.name != convertedFiles[i] || !info.isFile() || info.size() != converted.bytes)
            return std::nullopt;
    }
    return installed;
}

// Reads no whole file for the sums, so a change that keeps a file's size is left for install() to
// find.
bool SpeechModelDownloader::isInstalled(const QString& folder) const {
    return readRecord(folder) && asr::checkModelFolder(folder.toStdString()).ok();
}

SpeechModelInstaller::Outcome SpeechModelDownloader::install(const QString& folder, const Progress& progress,
                                                             const CancellationToken& cancel) {
    // Guards `resumes_` and the folder against a second install on the same object, which waits
    // here until the first one ends.
    std::lock_guard lock(mutex_);
    progress(0.0, Phase::listing);
    // In place and whole: nothing to fetch, nothing to write.
    if (const auto installed = readRecord(folder); installed && asr::checkModelFolder(folder.toStdString())) {
        bool intact = true;
        for (const auto& file : installed->files) {
            const auto hash = hashFile(folder + u'/' + file.name, cancel);
            // A cancelled hash comes back empty, just like an unreadable file. Without this check,
            // cancelling would pass for damage and the good files would be deleted below.
            if (cancel.isCancelled()) return cancelled();
            intact = intact && hash && hash->hexDigest() == file.sha256;
        }
        if (intact) return {std::nullopt, folder, false};
    }
    // Whatever is there is incomplete or damaged: it goes before anything new is written.
    QFile::remove(folder + u'/' + recordName());
    for (const auto& name : convertedFiles)
        QFile::remove(folder + u'/' + name);

    // Staging is not cleared here, so complete and partial downloads from an earlier call are used
    // again.
    const QString staging = folder + u'/' + stagingName();
    if (auto fetched = download(staging, progress, cancel); fetched.error) return fetched;
    return convert(staging, folder, progress, cancel);
}

SpeechModelInstaller::Outcome SpeechModelDownloader::download(const QString& staging,
                                                              const Progress& progress,
                                                              const CancellationToken& cancel) {
    // At least 1, as it is the divisor of the fractions below.
    const double total = double(std::max<qint64>(1, source_.totalBytes()));
    if (const auto shortage =
            SpeechModelSpace::of(source_.totalBytes(), staging).shortfall(freeBytes_(staging)))
        return failure(*shortage);
    qint64 before = 0; // bytes of the files already complete
    for (const auto& file : source_.files) {
        const QString path = staging + u'/' + file.name;
        const QFileInfo info(path);
        std::optional<DownloadResume> resume;
        if (info.exists() && info.size() > file.bytes) QFile::remove(path);
        // The right size is not enough: the file is skipped only if its sum matches too, and then
        // its bytes count as done.
        if (info.exists() && info.size() == file.bytes) {
            const auto hash = hashFile(path, cancel);
            if (cancel.isCancelled()) return cancelled();
            if (hash && hash->hexDigest() == file.sha256) {
                before += file.bytes;
                continue;
            }
            QFile::remove(path); // damaged: fetched again from the start
        } else if (info.exists() && info.size() > 0) {
            // A partial file: continue it, with this run's state of its transfer when there is one.
            const auto kept = resumes_.find(file.name);
            // The kept state is usable if it is for this path and the file still holds at least
            // the bytes it covers; an offset of 300 is no good for a file of 200 bytes.
            if (kept != resumes_.end() && kept->second.path == path && kept->second.offset <= info.size()) {
                resume = kept->second;
            } else if (const auto hash = hashFile(path, cancel, info.size())) {
                resume = DownloadResume{path, info.size(), {}, *hash};
            }
            // Tells a cancelled hash from an unreadable file; the latter goes on without resume
            // data.
            if (cancel.isCancelled()) return cancelled();
        }
        // The old state is used up by this transfer, so it must not survive it; a new one is
        // stored below if the transfer breaks off resumably.
        resumes_.erase(file.name);
        progress(downloadShare * double(before) / total, Phase::downloading);
        DownloadResult result = fetch(
            source_.url(file), path, resume, file.bytes,
            [&](qint64 received) {
                // Example: with 1000 bytes in total, 400 already complete and 100 received of this
                // file, the fraction is 0.9 * 500 / 1000 = 0.45.
                progress(downloadShare * double(before + received) / total, Phase::downloading);
            },
            cancel);
        if (result.resume) resumes_[file.name] = *result.resume;
        switch (result.status) {
        case DownloadResult::Status::finished:
            break;
        case DownloadResult::Status::cancelled:
            return cancelled();
        default:
            return failure(result.message);
        }
        // A transfer that finished may still have delivered the wrong content. The file is removed
        // so that the next attempt starts it afresh and does not build on bad data.
        if (result.bytes != file.bytes || result.sha256 != file.sha256) {
            QFile::remove(path);
            return failure(
                u"The downloaded file %1 is damaged: its size or SHA-256 sum is not the published one."_s.arg(
                    file.name));
        }
        before += file.bytes;
    }
    // No error and no folder: install() takes this as leave to convert.
    return {};
}

// Returns an error text, or nothing on success. The sums come from reading the converted files
// back from disk, so they describe what was really stored.
std::optional<QString> SpeechModelDownloader::writeRecord(const QString& folder,
                                                          const SpeechModelSource& source,
                                                          const CancellationToken& cancel) {
    nlohmann::json record{
        {"format", recordFormat}, {"source", nlohmann::json::array()}, {"files", nlohmann::json::array()}};
    for (const auto& file : source.files)
        record["source"].push_back(
            {{"name", JsonFields::utf8(file.name)}, {"sha256", JsonFields::utf8(file.sha256)}});
    for (const auto& name : convertedFiles) {
        const QString path = folder + u'/' + name;
        const auto hash = hashFile(path, cancel);
        // Also reached when the token is cancelled, which convert() sorts out by checking the
        // token before using this text.
        if (!hash) return u"The converted speech model could not be read back: "_s + path;
        record["files"].push_back({{"name", JsonFields::utf8(name)},
                                   {"bytes", QFileInfo(path).size()},
                                   {"sha256", JsonFields::utf8(hash->hexDigest())}});
    }
    if (!AtomicFile::write(folder + u'/' + recordName(), QByteArray::fromStdString(record.dump(1))))
        return u"Could not write "_s + folder + u'/' + recordName();
    return std::nullopt;
}

SpeechModelInstaller::Outcome SpeechModelDownloader::convert(const QString& staging, const QString& folder,
                                                             const Progress& progress,
                                                             const CancellationToken& cancel) {
    progress(downloadShare, Phase::compiling);
    const auto status = asr::convertModel(staging.toStdString(), folder.toStdString(), [&](double done) {
        // The conversion fills the last tenth: half done gives 0.9 + 0.1 * 0.5 = 0.95.
        progress(downloadShare + (1.0 - downloadShare) * done, Phase::compiling);
        return !cancel.isCancelled();
    });
    // Checked before the status, since a conversion stopped on request would otherwise be reported
    // as a failure. The converted files left behind have no record, so the next install removes
    // them and converts again from staging.
    if (cancel.isCancelled()) return cancelled();
    if (!status)
        return failure(u"The speech model could not be converted: "_s +
                       QString::fromStdString(status.error()));

    if (auto error = writeRecord(folder, source_, cancel)) {
        if (cancel.isCancelled()) return cancelled();
        return failure(*error);
    }
    // Not before the record is written: until then the staged files are what a repeated install
    // would work from.
    QDir(staging).removeRecursively(); // the downloaded weights are no longer needed
    // The kept states point into the staging folder that has just been removed.
    resumes_.clear();
    return {std::nullopt, folder, false};
}

} // namespace quorvel
