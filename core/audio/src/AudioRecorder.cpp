#include "quorvel/core/audio/AudioRecorder.h"

#include <QPromise>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Room the accumulator keeps at the start of a take, so that the audio thread grows it only for
// takes longer than a minute.
constexpr std::size_t reservedSamples = 60 * 16'000;

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

float rmsOf(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * double(s);
    return std::min(1.0f, float(std::sqrt(sum / double(samples.size()))));
}

// Runs `job` on the worker and hands its result to the returned future.
template <typename T, typename Job> QFuture<T> postWithResult(SerialWorker& worker, Job job) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    worker.post([promise, job = std::move(job)]() mutable {
        promise->addResult(job());
        promise->finish();
    });
    return future;
}

} // namespace

AudioRecorder::AudioRecorder(std::shared_ptr<AudioCaptureSource> source, QObject* parent)
    : QObject(parent), source_(std::move(source)), worker_(u"quorvel-recorder"_s, QThread::HighPriority) {
    qRegisterMetaType<quorvel::RecorderError>();
}

AudioRecorder::~AudioRecorder() {
    worker_.post([this] {
        if (stream_) stream_->stop();
        stream_.reset();
    });
    worker_.waitForIdle();
}

QFuture<std::optional<RecorderError>> AudioRecorder::warmUp() {
    return postWithResult<std::optional<RecorderError>>(worker_, [this] { return doWarmUp(); });
}

QFuture<std::optional<RecorderError>> AudioRecorder::start() {
    // Stamped here, on the caller's thread: the latency the user feels includes the wait in the queue.
    const std::int64_t requestedAt = steadyNowNs();
    return postWithResult<std::optional<RecorderError>>(worker_, [this, requestedAt] {
        if (isWarmedUp_ && !stream_) tap_->startRequestedNs.store(requestedAt);
        return doStart();
    });
}

QFuture<RecordedTake> AudioRecorder::stop() {
    return postWithResult<RecordedTake>(worker_, [this] { return doStop(); });
}

void AudioRecorder::setLevelSink(std::shared_ptr<AudioSampleSink> sink) {
    worker_.post([this, sink = std::move(sink)]() mutable { levelSink_ = std::move(sink); });
}

void AudioRecorder::setInputDevice(std::optional<QString> deviceId) {
    worker_.post(
        [this, deviceId = std::move(deviceId)]() mutable { selectedInputDevice_ = std::move(deviceId); });
}

std::optional<std::chrono::microseconds> AudioRecorder::lastStartLatency() const {
    const std::int64_t us = tap_->startLatencyUs.load();
    if (us < 0) return std::nullopt;
    return std::chrono::microseconds(us);
}

std::optional<RecorderError> AudioRecorder::doWarmUp() {
    if (isWarmedUp_) return std::nullopt;
    const MicrophoneAccess access = source_->checkAccess();
    if (access != MicrophoneAccess::granted) return RecorderError::permissionDenied(access);
    isWarmedUp_ = true;
    return std::nullopt;
}

std::optional<RecorderError> AudioRecorder::doStart() {
    if (!isWarmedUp_) return RecorderError::engineFailed(u"Call warmUp() before start()."_s);
    if (stream_) return std::nullopt;

    tap_->accumulator.reset(reservedSamples);
    didHitMaxLength_.store(false);
    tap_->startLatencyUs.store(-1);
    {
        std::lock_guard guard(tap_->interruptionLock);
        tap_->interruption.reset();
    }
    tap_->recordingFlag.store(true);
    isRecording_.store(true);

    AudioCaptureSource::Opened opened = source_->open(selectedInputDevice_, callbacksFor(levelSink_));
    if (!opened.stream) {
        tap_->recordingFlag.store(false);
        isRecording_.store(false);
        return opened.error.value_or(RecorderError::engineFailed(u"the capture did not start"_s));
    }
    stream_ = std::move(opened.stream);
    return std::nullopt;
}

RecordedTake AudioRecorder::doStop() {
    // The capture is ended before the flag drops, so the samples it still holds (the input's last
    // buffer, the converter's tail) belong to the take.
    if (stream_) stream_->stop();
    stream_.reset();
    tap_->recordingFlag.store(false);
    isRecording_.store(false);

    RecordedTake take;
    take.hitMaxLength = tap_->accumulator.capped();
    didHitMaxLength_.store(take.hitMaxLength);
    take.samples = tap_->accumulator.takeAll();
    std::lock_guard guard(tap_->interruptionLock);
    take.interruption = std::exchange(tap_->interruption, std::nullopt);
    return take;
}

CaptureCallbacks AudioRecorder::callbacksFor(std::shared_ptr<AudioSampleSink> sink) {
    CaptureCallbacks callbacks;
    callbacks.samples = [tap = tap_, sink = std::move(sink)](std::span<const float> mono) {
        if (tap->startLatencyUs.load(std::memory_order_relaxed) < 0) {
            const std::int64_t waited = (steadyNowNs() - tap->startRequestedNs.load()) / 1000;
            std::int64_t unset = -1;
            tap->startLatencyUs.compare_exchange_strong(unset, std::max<std::int64_t>(waited, 0));
        }
        tap->atomicRMS.store(rmsOf(mono));
        if (sink) sink->ingest(mono);
        if (tap->recordingFlag.load()) tap->accumulator.append(mono);
    };
    callbacks.failed = [this, tap = tap_](const RecorderError& error) {
        {
            std::lock_guard guard(tap->interruptionLock);
            if (!tap->interruption) tap->interruption = error;
        }
        // The capture is stopped before the recorder goes, so `this` is alive here; a queued call to a
        // recorder destroyed meanwhile is dropped by Qt.
        QMetaObject::invokeMethod(
            this, [this, error] { emit captureInterrupted(error); }, Qt::QueuedConnection);
    };
    return callbacks;
}

} // namespace quorvel
