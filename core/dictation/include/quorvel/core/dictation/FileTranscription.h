// Audio and video files the user gives for transcription: each becomes an item of the transcript list
// at once and is then worked on, one file at a time in the order given, off the UI thread: the speech
// model is made ready, the file decoded to 16 kHz mono on the loader's worker, and its samples
// transcribed window by window on the recogniser's file lane. The item's progress follows the decoding
// (up to 0.4) and the windows (up to 0.85) before it completes with the text and the file's duration.
//
// Work is addressed by the item's identifier only: an item the user deletes (or that "Delete all data"
// takes) stops its work where it is, and nothing more is said about it. A failure removes the item and
// says why in one toast.
#pragma once

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <memory>
#include <optional>

namespace quorvel {

class AppState;
class AudioFileLoader;
struct AudioFileLoad;
class ParakeetTranscriber;

class FileTranscription : public QObject {
    Q_OBJECT
public:
    // The item's progress when its file is decoded, and when its windows are transcribed.
    static constexpr double decodedProgress = 0.4;
    static constexpr double transcribedProgress = 0.85;

    // All three outlive this object. Main thread only.
    FileTranscription(AppState& state, AudioFileLoader& loader, ParakeetTranscriber& transcriber,
                      QObject* parent = nullptr);
    ~FileTranscription() override;

    // Adds the file's item to the list and queues it; nothing for no file. Returns at once.
    void transcribe(const std::optional<QUrl>& file);

    // Items queued or under way.
    std::size_t pending() const;

private:
    struct Job {
        QUuid id;
        QUrl url;
    };
    struct Running;

    bool exists(const QUuid& id) const;
    void startNext();
    void decode();
    void decoded();
    void recognise(AudioFileLoad load);
    void complete(QString text);
    // Ends the running item; with a failure, it leaves the list with the failure's toast.
    void finish(std::optional<QString> failure);
    void itemsChanged();
    void setProgress(double value);

    AppState& state_;
    AudioFileLoader& loader_;
    ParakeetTranscriber& transcriber_;
    std::deque<Job> queue_;
    std::unique_ptr<Running> running_;
};

} // namespace quorvel
