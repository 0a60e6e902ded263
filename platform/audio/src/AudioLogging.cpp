#include "AudioLogging.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace quorvel::audio {

// FFmpeg's chatter is off unless asked for (QT_LOGGING_RULES="quorvel.audio.debug=true").
Q_LOGGING_CATEGORY(lcAudio, "quorvel.audio", QtInfoMsg)

namespace {

void forward(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || !lcAudio().isDebugEnabled()) return;
    // FFmpeg writes a line in several calls; the prefix goes only at a line's start, per thread.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty()) qCDebug(lcAudio, "ffmpeg: %s", text.constData());
}

} // namespace

void routeFfmpegLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward); });
}

} // namespace quorvel::audio
