/*
 * Builds the user-facing text for recorder failures. message() picks a sentence by kind and leaves
 * the permission case to microphoneAccessMessage(), so both give the same advice.
 */
#include "quorvel/core/audio/RecorderError.h"

using namespace Qt::StringLiterals;

namespace quorvel {

QString microphoneAccessMessage(MicrophoneAccess access) {
    switch (access) {
    case MicrophoneAccess::granted:
        return {};
    case MicrophoneAccess::noServer:
        return u"No sound server is running, so the microphone can't be used. Start PulseAudio or "
               u"PipeWire (usually by logging in to a desktop session) and try again."_s;
    case MicrophoneAccess::noMicrophone:
        return u"The sound server has no microphone. Connect one, or turn its input on in the sound "
               u"settings."_s;
    }
    // Reached only by a value outside the enumerators; it yields an empty string.
    return {};
}

QString RecorderError::message() const {
    switch (kind) {
    case Kind::engineFailed:
        return u"Recording could not start: "_s + detail;
    case Kind::noInputAvailable:
        return u"No microphone is available to record from."_s;
    case Kind::permissionDenied:
        // `detail` is not used here, and the text is empty if `access` was left at its default,
        // granted.
        return microphoneAccessMessage(access);
    case Kind::deviceLost:
        return u"The microphone went away during the recording: "_s + detail;
    }
    return {};
}

} // namespace quorvel
