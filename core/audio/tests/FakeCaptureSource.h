// A scripted audio input for the recorder: the test plays the audio thread, feeding converted buffers
// and failures into the running capture; the access answer, an open error and the tail that stop()
// delivers are set beforehand.
#pragma once

#include "quorvel/core/audio/AudioCaptureSource.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace quorvel::test {

class FakeCaptureSource final : public AudioCaptureSource,
                                public std::enable_shared_from_this<FakeCaptureSource> {
public:
    MicrophoneAccess checkAccess() override {
        std::unique_lock lock(mutex_);
        ++accessChecks_;
        held_.wait(lock, [this] { return !holdAccess_; });
        return access_;
    }

    Opened open(const std::optional<QString>& deviceId, CaptureCallbacks callbacks) override {
        std::lock_guard lock(mutex_);
        openedDevices_.push_back(deviceId);
        if (openError_) return {nullptr, openError_};
        live_ = std::move(callbacks);
        running_ = true;
        return {std::make_unique<Stream>(shared_from_this()), std::nullopt};
    }

    // Delivers one buffer as the audio thread would; ignored when no capture runs.
    bool feed(const std::vector<float>& samples) {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        live_.samples(samples);
        return true;
    }
    // The input goes away: the capture reports it and delivers nothing more.
    void fail(const RecorderError& error) {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        live_.failed(error);
        running_ = false;
    }

    void setAccess(MicrophoneAccess access) {
        std::lock_guard lock(mutex_);
        access_ = access;
    }
    // While held, checkAccess() blocks (a slow server, a first prompt).
    void holdAccess(bool hold) {
        {
            std::lock_guard lock(mutex_);
            holdAccess_ = hold;
        }
        held_.notify_all();
    }
    void setOpenError(std::optional<RecorderError> error) {
        std::lock_guard lock(mutex_);
        openError_ = std::move(error);
    }
    // Samples the input still holds when the capture is stopped (its last buffer, the converter's tail).
    void setTail(std::vector<float> tail) {
        std::lock_guard lock(mutex_);
        tail_ = std::move(tail);
    }

    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    int accessChecks() const {
        std::lock_guard lock(mutex_);
        return accessChecks_;
    }
    std::vector<std::optional<QString>> openedDevices() const {
        std::lock_guard lock(mutex_);
        return openedDevices_;
    }

private:
    struct Stream final : AudioCaptureStream {
        explicit Stream(std::shared_ptr<FakeCaptureSource> s) : source(std::move(s)) {}
        ~Stream() override {
            std::lock_guard lock(source->mutex_);
            source->running_ = false;
        }
        void stop() override {
            std::lock_guard lock(source->mutex_);
            if (source->running_ && !source->tail_.empty()) source->live_.samples(source->tail_);
            source->running_ = false;
        }
        std::shared_ptr<FakeCaptureSource> source;
    };

    mutable std::mutex mutex_;
    std::condition_variable held_;
    MicrophoneAccess access_ = MicrophoneAccess::granted;
    bool holdAccess_ = false;
    std::optional<RecorderError> openError_;
    std::vector<float> tail_;
    CaptureCallbacks live_;
    bool running_ = false;
    int accessChecks_ = 0;
    std::vector<std::optional<QString>> openedDevices_;
};

} // namespace quorvel::test
