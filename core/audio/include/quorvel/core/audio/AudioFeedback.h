// What a take does to the computer's sound besides recording it: a short cue when it starts and when its
// text arrives, and, while it records, the other programs' playback turned down so that music does not
// talk over the user. The sound-server backend implements it.
#pragma once

namespace quorvel {

enum class AudioCue {
    start,  // a soft tick: the take records
    insert, // a pop: its text was inserted
};

class AudioFeedback {
public:
    virtual ~AudioFeedback() = default;

    // Every call returns at once and never fails: without a sound server nothing happens. Main thread.

    // Plays the cue once on the default output.
    virtual void play(AudioCue cue) = 0;
    // Turns down every other program's playback, including streams that begin while it is down; a
    // second call while it is down does nothing.
    virtual void lowerOthers() = 0;
    // Sets back exactly the volumes lowerOthers() changed, leaving alone a stream whose volume someone
    // else changed meanwhile; nothing when nothing is down.
    virtual void restoreOthers() = 0;
};

} // namespace quorvel
