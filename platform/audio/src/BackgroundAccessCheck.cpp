#include "quorvel/platform/audio/BackgroundAccessCheck.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace quorvel::audio {

// Shared with the check's thread, which keeps it (and the source) alive until it finishes, however
// long after the owner has gone.
struct BackgroundAccessCheck::State {
    std::shared_ptr<AudioCaptureSource> source;
    std::mutex lock;
    // Granted until a check says otherwise: a "missing microphone" shown at every start-up until the
    // first answer arrives would be wrong on nearly every machine, and blocking for the first answer
    // is what this class exists to avoid.
    MicrophoneAccess last = MicrophoneAccess::granted;
    bool running = false;
};

BackgroundAccessCheck::BackgroundAccessCheck(std::shared_ptr<AudioCaptureSource> source)
    : state_(std::make_shared<State>()) {
    state_->source = std::move(source);
    start(state_);
}

BackgroundAccessCheck::~BackgroundAccessCheck() = default;

MicrophoneAccess BackgroundAccessCheck::current() {
    start(state_);
    std::lock_guard guard(state_->lock);
    return state_->last;
}

void BackgroundAccessCheck::start(const std::shared_ptr<State>& state) {
    std::lock_guard guard(state->lock);
    if (state->running) return;
    state->running = true;
    try {
        // Detached: the thread owns everything it touches, and joining it could wait out the sound
        // server's whole time-out.
        std::thread([state] {
            const MicrophoneAccess access = state->source->checkAccess();
            std::lock_guard done(state->lock);
            state->last = access;
            state->running = false;
        }).detach();
    } catch (const std::system_error&) {
        state->running = false; // no thread to spare now: the next call tries again
    }
}

} // namespace quorvel::audio
