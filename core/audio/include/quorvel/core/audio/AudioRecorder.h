// Records the microphone for one take, as 16 kHz mono floats, at most 600 s of them.
//
// An actor: warmUp(), start(), stop() and the two setters run one at a time on the recorder's own
// worker, in the order they were called, so a stop can never overtake the start before it. A caller
// that must not let a stop slip between warm-up and start calls warmUp() and start() together, without
// waiting for the first (start() fails on its own when the warm-up did).
//
// The capture's callbacks run on the audio thread and touch only the tap's cells (the accumulator, the
// recording flag, the RMS) and the level sink, never the recorder's own fields.
#pragma once

#include "quorvel/core/audio/AtomicCells.h"
#include "quorvel/core/audio/AudioCaptureSource.h"
#include "quorvel/core/audio/AudioSampleSink.h"
#include "quorvel/core/audio/RecorderError.h"
#include "quorvel/core/audio/SampleAccumulator.h"
#include "quorvel/core/base/SerialWorker.h"

#include <QFuture>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorvel {

struct RecordedTake {
    std::vector<float> samples; // in capture order, at most AudioRecorder::maxSamples
    bool hitMaxLength = false;  // the take reached the limit; later samples were dropped
    // Set when the input went away during the take: the take ended there and keeps what it captured.
    std::optional<RecorderError> interruption;
};

class AudioRecorder final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maxSamples = 9'600'000; // 600 s at 16 kHz

    explicit AudioRecorder(std::shared_ptr<AudioCaptureSource> source, QObject* parent = nullptr);
    // Ends a running take (its samples are dropped) after every queued command.
    ~AudioRecorder() override;

    // Makes sure the microphone can be used; once it could, later calls return at once.
    QFuture<std::optional<RecorderError>> warmUp();
    // Begins a take; does nothing while one is being captured.
    QFuture<std::optional<RecorderError>> start();
    // Ends the take and hands over its samples; without a take, an empty take. Up to 38 MB of samples:
    // take them with QFuture::takeResult(), as result() copies.
    QFuture<RecordedTake> stop();
    // Takes effect from the next start(); a running take keeps the sink it started with.
    void setLevelSink(std::shared_ptr<AudioSampleSink> sink);
    // The input for the next start(); none means the default input.
    void setInputDevice(std::optional<QString> deviceId);

    // From start() until stop() (also while a lost device waits for its stop()).
    bool isRecording() const { return isRecording_.load(); }
    // Whether the last stopped take reached the limit.
    bool didHitMaxLength() const { return didHitMaxLength_.load(); }
    // The RMS (0..1) of the latest converted buffer.
    float currentRMS() const { return tap_->atomicRMS.load(); }
    // From the last start() call to the first captured buffer of its take; none before that buffer.
    std::optional<std::chrono::microseconds> lastStartLatency() const;

signals:
    // The input went away during a take (on the recorder's thread); stop() still hands over the take.
    void captureInterrupted(const quorvel::RecorderError& error);

private:
    // What the audio thread may touch; shared with the capture's callbacks, so it outlives the recorder
    // if a late callback is still running.
    struct Tap {
        SampleAccumulator accumulator{maxSamples};
        AtomicBool recordingFlag{false};
        AtomicFloat atomicRMS{0.0f};
        std::atomic<std::int64_t> startRequestedNs{0};
        std::atomic<std::int64_t> startLatencyUs{-1};
        std::mutex interruptionLock;
        std::optional<RecorderError> interruption; // guarded by interruptionLock
    };

    std::optional<RecorderError> doWarmUp();
    std::optional<RecorderError> doStart();
    RecordedTake doStop();
    CaptureCallbacks callbacksFor(std::shared_ptr<AudioSampleSink> sink);

    // Worker state: touched only by jobs on worker_.
    std::shared_ptr<AudioCaptureSource> source_;
    std::unique_ptr<AudioCaptureStream> stream_;
    std::shared_ptr<AudioSampleSink> levelSink_;
    std::optional<QString> selectedInputDevice_;
    bool isWarmedUp_ = false;

    const std::shared_ptr<Tap> tap_ = std::make_shared<Tap>();
    AtomicBool isRecording_{false};
    AtomicBool didHitMaxLength_{false};
    SerialWorker worker_; // last: destroyed (drained) first
};

} // namespace quorvel
