// The audio backends' logging category, and FFmpeg's own messages routed into it.
#pragma once

#include <QLoggingCategory>

namespace quorvel::audio {

Q_DECLARE_LOGGING_CATEGORY(lcAudio)

// Once per process: FFmpeg's messages about odd files go to "quorvel.audio" (debug) instead of
// standard error; the decoder reports what matters as its own errors.
void routeFfmpegLogs();

} // namespace quorvel::audio
