/*
 * Works out the disk space a model download still needs, crediting bytes already in the staging
 * folder, and words any shortfall.
 */
#include "quorvel/core/speech/SpeechModelSpace.h"

#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/DiskSpace.h"

#include <QDirIterator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

qint64 bytesIn(const QString& folder) {
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

} // namespace

SpeechModelSpace SpeechModelSpace::of(qint64 downloadBytes, const QString& staging) {
    // With 1000 bytes to download and 300 staged, this gives 700 and 500: staging lowers only the
    // first figure, which stops at zero when the folder holds more than the download.
    return {std::max<qint64>(0, downloadBytes - bytesIn(staging)), downloadBytes / 2};
}

std::optional<QString> SpeechModelSpace::shortfall(std::optional<qint64> available) const {
    return DiskSpace::shortfall(needed(), available,
                                ByteCountText::format(toDownload) + u" to download, "_s +
                                    ByteCountText::format(kept) + u" kept"_s);
}

} // namespace quorvel
