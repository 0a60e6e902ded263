// The recorder's view of the audio input: a capture that delivers 16 kHz mono floats. The PulseAudio
// backend implements it in platform/audio; tests put a scripted source behind it.
#pragma once

#include "quorvel/core/audio/RecorderError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace quorvel {

// One running capture. Destroying it without stop() also ends it, losing the undelivered tail.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // Ends the capture: delivers what the input has already captured and the converter's tail through
    // `samples`, on the calling thread, then returns; no callback of this stream runs afterwards.
    virtual void stop() = 0;
};

struct CaptureCallbacks {
    // Every converted buffer, in capture order, on the audio thread (and at stop() on its caller's).
    std::function<void(std::span<const float> samples)> samples;
    // The input went away during the capture (on the audio thread); no samples follow.
    std::function<void(const RecorderError& error)> failed;
};

class AudioCaptureSource {
public:
    virtual ~AudioCaptureSource() = default;

    // Whether a server answers and has a microphone. May block briefly; never prompts.
    virtual MicrophoneAccess checkAccess() = 0;

    struct Opened {
        std::unique_ptr<AudioCaptureStream> stream; // set on success
        std::optional<RecorderError> error;         // set on failure
    };
    // Starts capturing from the input whose id is `deviceId`, or from the default input when there is
    // none or no input has that id (silently: a device unplugged since it was chosen is no error).
    // Returns once capture runs or has failed.
    virtual Opened open(const std::optional<QString>& deviceId, CaptureCallbacks callbacks) = 0;
};

} // namespace quorvel
