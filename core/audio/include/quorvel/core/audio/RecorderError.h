// Why the recorder could not warm up, start, or finish a take.
#pragma once

#include <QMetaType>
#include <QString>

#include <utility>

namespace quorvel {

// "Microphone permission" on this system: an audio server answers and offers at least one microphone
// (a source that is not the monitor of an output).
enum class MicrophoneAccess { granted, noServer, noMicrophone };

struct RecorderError {
    enum class Kind {
        engineFailed,     // capture could not start, or start() came before warmUp(); `detail` says why
        noInputAvailable, // the chosen input (or the default) has no channels or does not exist
        permissionDenied, // no microphone access; `access` says what is missing
        deviceLost,       // the input went away during the take; what was captured is kept
    };

    Kind kind;
    QString detail;
    MicrophoneAccess access = MicrophoneAccess::granted;

    static RecorderError engineFailed(QString why) { return {Kind::engineFailed, std::move(why)}; }
    static RecorderError noInputAvailable() { return {Kind::noInputAvailable, {}}; }
    static RecorderError permissionDenied(MicrophoneAccess access) {
        return {Kind::permissionDenied, {}, access};
    }
    static RecorderError deviceLost(QString why) { return {Kind::deviceLost, std::move(why)}; }

    // One line for the log or, where a caller shows it, for the user.
    QString message() const;

    friend bool operator==(const RecorderError&, const RecorderError&) = default;
};

// What to tell the user about missing microphone access; empty when access is granted.
QString microphoneAccessMessage(MicrophoneAccess access);

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::RecorderError)
