// The services the dictation coordinator reaches, as the service container hands them out. The
// coordinator fetches each one at the moment it uses it, so nothing is created before a take needs it.
#pragma once

namespace quorvel {

class AudioFeedback;
class AudioLevelProvider;
class AudioRecorder;
class FrontmostApplication;
class InjectedTextSource;
class Polisher;
class SpeechTranscriber;
class TextInsertionCoordinator;

class DictationServices {
public:
    virtual ~DictationServices() = default;

    virtual AudioRecorder& recorder() = 0;
    // The level the pill shows while a take records.
    virtual AudioLevelProvider& levelMeter() = 0;
    virtual SpeechTranscriber& speech() = 0;
    virtual Polisher& polish() = 0;
    virtual TextInsertionCoordinator& inserter() = 0;
    // Where a take's context comes from: the application that has the focus when the key goes down.
    virtual FrontmostApplication& frontmost() = 0;
    // The developer hook's texts; asked for only when the hook is switched on.
    virtual InjectedTextSource& injectedText() = 0;
    // The take's cues and the lowering of other programs' playback; none where nothing plays sound.
    virtual AudioFeedback* audioFeedback() { return nullptr; }
};

} // namespace quorvel
