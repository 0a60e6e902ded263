#include "quorvel/core/base/DiskSpace.h"

#include "quorvel/core/base/ByteCountText.h"

#include <QFileInfo>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

namespace quorvel::DiskSpace {

std::optional<qint64> available(const QString& path) {
    QFileInfo info(path);
    // A folder that is made only when the download starts: its parent's file system will hold it.
    while (!info.exists() && !info.absolutePath().isEmpty() && info.absoluteFilePath() != info.absolutePath())
        info = QFileInfo(info.absolutePath());
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady()) return std::nullopt;
    const qint64 free = storage.bytesAvailable();
    if (free < 0) return std::nullopt;
    return free;
}

std::optional<QString> shortfall(qint64 needed, std::optional<qint64> available, const QString& detail) {
    if (!available || *available >= needed) return std::nullopt;
    QString text = u"Not enough free disk: "_s + ByteCountText::format(needed) + u" needed"_s;
    if (!detail.isEmpty()) text += u" ("_s + detail + u')';
    return text + u", "_s + ByteCountText::format(*available) + u" free."_s;
}

} // namespace quorvel::DiskSpace
