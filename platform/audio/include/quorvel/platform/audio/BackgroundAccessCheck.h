// A capture source's access check for callers that must never wait, such as the permissions monitor
// polling on the UI thread: each call answers at once with the last known result and, unless a check
// is already running, starts a fresh one on a thread of its own. A sound server that hangs holds up
// only that thread.
#pragma once

#include "quorvel/core/audio/AudioCaptureSource.h"

#include <memory>

namespace quorvel::audio {

class BackgroundAccessCheck {
public:
    // Starts the first check at once, so the answer is known by the next poll.
    explicit BackgroundAccessCheck(std::shared_ptr<AudioCaptureSource> source);
    // Never waits for a running check: it finishes on its own and is then dropped.
    ~BackgroundAccessCheck();

    BackgroundAccessCheck(const BackgroundAccessCheck&) = delete;
    BackgroundAccessCheck& operator=(const BackgroundAccessCheck&) = delete;

    // The result of the last check that finished; granted until one has.
    MicrophoneAccess current();

private:
    struct State;
    static void start(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace quorvel::audio
