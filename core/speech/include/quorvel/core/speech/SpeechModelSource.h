// Where the speech model is downloaded from: an address and the files below it, each with its size
// and SHA-256. The build's own (builtIn) comes from the CMake cache variables QV_SPEECH_MODEL_URL
// and QV_SPEECH_MODEL_FILES (cmake/SpeechModel.cmake), so that a packager can name a mirror.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace quorvel {

struct SpeechModelFile {
    QString name; // a plain file name, also its name in the model folder
    qint64 bytes = 0;
    QString sha256; // 64 lower-case hexadecimal digits
};

struct SpeechModelSource {
    QUrl baseUrl; // each file's name is appended to it
    QList<SpeechModelFile> files;

    QUrl url(const SpeechModelFile& file) const;
    // The size of the complete download.
    qint64 totalBytes() const;

    static SpeechModelSource builtIn();
};

} // namespace quorvel
