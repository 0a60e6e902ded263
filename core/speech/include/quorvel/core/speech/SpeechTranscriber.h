// What the dictation road needs of the speech recogniser: a warm-up (which may fetch and load the
// model) and the transcription of one take, each answered once on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// Where the recogniser's model stands: on disk; being fetched (`fraction` done); not there after a
// fetch that failed (`failure` says why); or not there and not asked for yet.
struct SpeechModelStatus {
    enum class Kind { present, downloading, failed, missing };
    Kind kind = Kind::present;
    double fraction = 0;
    QString failure;
};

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
    // Read now, without waiting on anything.
    virtual SpeechModelStatus modelStatus() const = 0;
};

} // namespace quorvel
