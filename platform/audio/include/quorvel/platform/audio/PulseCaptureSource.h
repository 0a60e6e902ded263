// The microphone through the PulseAudio client API: a record stream per take from the chosen source
// (or the default), in float at the source's own rate and channels, converted to 16 kHz mono on the
// audio thread. "Microphone permission" here means a server answers and has a source that is not a
// monitor.
#pragma once

#include "quorvel/core/audio/AudioCaptureSource.h"

#include <memory>
#include <mutex>

namespace quorvel::audio {

class PulseConnection;

class PulseCaptureSource final : public AudioCaptureSource {
public:
    PulseCaptureSource();
    ~PulseCaptureSource() override;

    MicrophoneAccess checkAccess() override;
    Opened open(const std::optional<QString>& deviceId, CaptureCallbacks callbacks) override;

private:
    // The connection outlives takes, so a start costs no connection; a dead one is replaced.
    std::shared_ptr<PulseConnection> connection(QString* error);
    std::mutex lock_; // guards connection_: access checks may come from another thread than takes
    std::shared_ptr<PulseConnection> connection_;
};

} // namespace quorvel::audio
