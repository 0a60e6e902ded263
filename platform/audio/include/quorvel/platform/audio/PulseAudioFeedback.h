// The take's cues and the lowering of other programs' playback on the PulseAudio client API (PipeWire
// serves it too). Cues play as short streams of their own ("event" role) on the default output;
// lowering scales every other client's playing stream, and streams that begin while it is down, and
// setting back gives each exactly its volume again.
//
// All talk with the server runs on a thread of its own, one request at a time in the order of the calls,
// so the caller never waits for the server. While streams are down their record is kept in a file;
// an instance that starts and finds one left by a run that has ended sets those streams back.
#pragma once

#include "quorvel/core/audio/AudioFeedback.h"

#include <QString>

#include <chrono>
#include <memory>

namespace quorvel::audio {

class PulseAudioFeedback final : public AudioFeedback {
public:
    // `record`: where the lowered streams are kept while down; empty means the default (below).
    explicit PulseAudioFeedback(QString record = {});
    // Sets back what is down and waits for it (a few seconds at most when the server hangs).
    ~PulseAudioFeedback() override;

    void play(AudioCue cue) override;
    void lowerOthers() override;
    void restoreOthers() override;
    // For a process that ends without this object's destructor: sets back what is down and waits for it
    // at most `limit`. False when it was not done by then (a server that hangs); the record then stays
    // for the next run.
    bool restoreOthersWithin(std::chrono::milliseconds limit);

    // Blocks until every call so far has been carried out (tests).
    void waitForIdle();

    // "quorvel/lowered-playback.json" in the runtime folder ($XDG_RUNTIME_DIR): it lives as long as the
    // login session, and so does the sound server whose streams it names.
    static QString defaultRecordPath();

private:
    class Session;
    std::unique_ptr<Session> session_;
};

} // namespace quorvel::audio
