// The speech recogniser service: turns 16 kHz mono samples into text with the on-device model, which
// the first warm-up fetches into the data folder and loads once for the life of the process.
//
// Operations run on the service's own executor, one step at a time, but they interleave where the
// work is long (fetching, loading, transcribing run on threads of their own): a second warm-up during
// a warm-up waits for the first one's outcome, a transcription during a warm-up fails as not ready,
// and two transcriptions may run at once, each with its own decoder state. Completions are delivered
// on the thread the transcriber lives in (the main thread); those still pending when it is destroyed
// are dropped.
#pragma once

#include "quorvel/core/base/CancellationToken.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class SpeechModelInstaller;

class ParakeetTranscriber : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { failed, unloaded, loading, ready };
        Kind kind = Kind::unloaded;
        QString failure; // the last warm-up's failure, when failed

        static State failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const State&) const = default;
    };

    struct EngineError {
        enum class Kind { modelLoadFailed, modelDownloadFailed, transcriptionFailed, notReady, cancelled };
        Kind kind;
        QString text;

        QString description() const;
        bool operator==(const EngineError&) const = default;
    };

    struct ProgressSnapshot {
        enum class Stage { preparing, downloading, compiling };
        double fraction = 0;
        std::optional<Stage> stage;
        qint64 completedBytes = 0;
        qint64 expectedBytes = 0;
    };

    struct TranscriptionOutcome {
        std::optional<EngineError> error;
        QString text;
    };

    using WarmUpDone = std::function<void(std::optional<EngineError>)>;
    using TranscribeDone = std::function<void(TranscriptionOutcome)>;

    static constexpr int minimumSamples = 1600; // 0.1 s: shorter input gives an empty text
    static constexpr int attempts = 3;
    static constexpr int decoderLayers = 2;

    // The model folder "models/parakeet-tdt-0.6b-v3" of the data folder; "models" is made sure to exist.
    static QString defaultBundleDir();

    explicit ParakeetTranscriber(std::shared_ptr<SpeechModelInstaller> installer,
                                 QString bundleDir = defaultBundleDir(), QObject* parent = nullptr);
    // Cancels a running warm-up and waits for the threads still fetching, loading or transcribing.
    ~ParakeetTranscriber() override;

    const QString& bundleDir() const;
    // Whether the model is in place (files and headers; nothing is read through, fetched or loaded).
    bool isModelDownloaded() const;

    // Done (with no error) once a recogniser is loaded: at once when one is; otherwise after fetching
    // (up to three attempts, 1 s and 2 s apart) and loading. Cancelling `cancel` ends the warm-up at
    // once with a cancellation error and leaves the state failed, so the next warm-up starts anew.
    void warmUp(WarmUpDone done, CancellationToken cancel = {});
    // The text of the samples with white space trimmed from both ends; "" for fewer than
    // minimumSamples samples, whatever the state.
    void transcribe(std::vector<float> samples, TranscribeDone done);
    // The same for a whole file's samples, on a recogniser of its own that shares the loaded model, so
    // a take never waits behind a long file. `progress` hears the share of the audio's windows done
    // after each window; cancelling `cancel` stops the work at the next window's end, and `done` then
    // gets a cancellation error. Files are transcribed one at a time, in the order given.
    void transcribeFile(std::vector<float> samples, std::function<void(double fraction)> progress,
                        CancellationToken cancel, TranscribeDone done);

    // The progress of the moment; callable from any thread, like the readers below.
    ProgressSnapshot progressSnapshot() const;
    State state() const;
    double loadProgress() const;
    QString loadStatus() const; // "Preparing…", "Downloading…", "Compiling…" or ""
    qint64 loadCompletedBytes() const;
    qint64 loadTotalBytes() const;
    bool isTranscribing() const;
    // The size of the complete download, the denominator of the fraction shown during a warm-up.
    qint64 expectedBytes() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace quorvel
