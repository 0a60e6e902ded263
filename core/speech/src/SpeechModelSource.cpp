/*
 * Builds the download address of a model file and sums the sizes of them all.
 */
#include "quorvel/core/speech/SpeechModelSource.h"

namespace quorvel {

QUrl SpeechModelSource::url(const SpeechModelFile& file) const {
    QString base = baseUrl.toString();
    // Without the slash, "models" and "config.json" would join as "modelsconfig.json".
    if (!base.endsWith(u'/')) base += u'/';
    return QUrl(base + file.name);
}

qint64 SpeechModelSource::totalBytes() const {
    qint64 total = 0;
    for (const auto& file : files)
        total += file.bytes;
    return total;
}

} // namespace quorvel
