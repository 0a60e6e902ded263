// What the dictation road needs of the speech recogniser: a warm-up (which may fetch and load the
// model) and the transcription of one take, each answered once on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

class SpeechTranscriber {
public:
    struct Outcome {
        std::optional<QString> error; // the failure's description
        QString text;                 // trimmed; "" for less than 0.1 s of audio
    };

    virtual ~SpeechTranscriber() = default;

    // Done with no error once the recogniser is ready.
    virtual void warmUp(std::function<void(std::optional<QString> error)> done) = 0;
    // The text of 16 kHz mono samples.
    virtual void transcribe(std::vector<float> samples, std::function<void(Outcome)> done) = 0;
};

} // namespace quorvel
