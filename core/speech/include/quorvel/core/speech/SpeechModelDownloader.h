// The speech model's files in the model folder: fetched from the source the build names, every file
// checked by size and SHA-256, then converted once into the runtime's int8 file. What a download
// leaves behind resumes: a partial file continues where it stopped (within a run from the download's
// own state, after a restart from its bytes on disk), a finished one is only checked again.
//
// The model folder then holds "config.json", "model.safetensors" (int8) and "speech-model.json", the
// record of the source they came from and of their own sizes and sums. Downloads are staged in its
// hidden folder ".download", which goes once the conversion is done. When the record matches this
// build's source and every file its sum, a fetch touches no network and rewrites nothing.
#pragma once

#include "quorvel/core/base/FileDownload.h"
#include "quorvel/core/speech/SpeechModelInstaller.h"
#include "quorvel/core/speech/SpeechModelSource.h"
#include "quorvel/core/speech/SpeechModelSpace.h"

#include <map>
#include <mutex>

namespace quorvel {

class SpeechModelDownloader : public SpeechModelInstaller {
public:
    // `freeBytes` tells the free space before a download starts (the file system's own by default).
    explicit SpeechModelDownloader(SpeechModelSource source = SpeechModelSource::builtIn(),
                                   SpeechModelSpace::FreeBytes freeBytes = {});

    bool isInstalled(const QString& folder) const override;
    Outcome install(const QString& folder, const Progress& progress,
                    const CancellationToken& cancel) override;
    qint64 expectedBytes() const override { return source_.totalBytes(); }

    static QString recordName() { return QStringLiteral("speech-model.json"); }
    static QString stagingName() { return QStringLiteral(".download"); }
    // Records the converted files now in `folder` as installed from `source`: their sizes and sums, and
    // the source files' names and sums. The error's text when a file cannot be read or the record written.
    static std::optional<QString> writeRecord(const QString& folder, const SpeechModelSource& source,
                                              const CancellationToken& cancel = {});

private:
    struct Installed;
    std::optional<Installed> readRecord(const QString& folder) const;
    std::optional<Installed> readRecordOrThrow(const QString& folder) const;
    Outcome download(const QString& staging, const Progress& progress, const CancellationToken& cancel);
    Outcome convert(const QString& staging, const QString& folder, const Progress& progress,
                    const CancellationToken& cancel);

    const SpeechModelSource source_;
    const SpeechModelSpace::FreeBytes freeBytes_;
    std::mutex mutex_;
    // Where each file's interrupted transfer stopped, kept from one attempt to the next.
    std::map<QString, DownloadResume> resumes_;
};

} // namespace quorvel
