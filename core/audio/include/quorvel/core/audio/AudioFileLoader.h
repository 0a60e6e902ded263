// Decodes a whole audio or video file to 16 kHz mono floats for file transcription. The FFmpeg backend
// decodes on a worker of its own, in chunks, sharing nothing with live capture.
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

namespace quorvel {

struct AudioFileLoaderError {
    enum class Kind { openFailed, readFailed, convertFailed, stopped };
    Kind kind;
    QString detail;

    static AudioFileLoaderError openFailed(QString why) { return {Kind::openFailed, std::move(why)}; }
    static AudioFileLoaderError readFailed(QString why) { return {Kind::readFailed, std::move(why)}; }
    static AudioFileLoaderError convertFailed() { return {Kind::convertFailed, {}}; }
    static AudioFileLoaderError stopped() { return {Kind::stopped, {}}; }

    // "Couldn't open audio file: …", "Couldn't read audio file: …", "Couldn't convert audio to 16 kHz mono.",
    // "Stopped before the end of the file."
    QString description() const;

    friend bool operator==(const AudioFileLoaderError&, const AudioFileLoaderError&) = default;
};

struct AudioFileLoad {
    std::vector<float> samples; // 16 kHz mono; empty when `error` is set
    std::optional<AudioFileLoaderError> error;
};

class AudioFileLoader {
public:
    // The text of readFailed for a file with no audio frames.
    static inline const QString emptyOrUnreadable = QStringLiteral("empty or unreadable file");

    // The longest file transcribed. Long meetings, lectures and a whole recorded working day pass; the
    // samples of the longest take 2.3 GB, all a file holds in memory beside the speech model.
    static constexpr std::chrono::seconds maxDuration = std::chrono::hours(10);
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t samplesFor(std::chrono::seconds duration) {
        return std::size_t(duration.count()) * sampleRate;
    }
    // The text of readFailed for a file longer than `limit`: "it's longer than 10 hours, the longest a
    // file can be".
    static QString longerThan(std::chrono::seconds limit);

    // The future's progress range while decoding: its value is the share of the file read, in thousandths.
    static constexpr int progressRange = 1000;

    virtual ~AudioFileLoader() = default;
    // Returns at once; the future holds the samples or the error, and its progress value rises as the
    // file is read. Cancelling the future stops the decoding (it then holds no result). Only local files
    // are read. An hour of audio is 230 MB of samples: take it with QFuture::takeResult(), as result()
    // copies.
    virtual QFuture<AudioFileLoad> load16kMono(const QUrl& url) = 0;
};

} // namespace quorvel
