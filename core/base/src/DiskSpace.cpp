/*
 * Measures the free space for a path and words a message when it is less than needed. The path
 * need not exist yet: its nearest existing ancestor stands for it.
 */
#include "quorvel/core/base/DiskSpace.h"

#include "quorvel/core/base/ByteCountText.h"

#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

using namespace Qt::StringLiterals;

namespace quorvel::DiskSpace {

std::optional<qint64> available(const QString& path) {
    QString folder = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(folder)) {
        const QString parent = QFileInfo(folder).absolutePath();
        // The root is its own parent, so the climb ends here.
        if (parent == folder) return std::nullopt;
        folder = parent;
    }
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return std::nullopt;
    // f_bavail: the blocks an unprivileged user may still take (the reserve for root left out).
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

std::optional<QString> shortfall(const QString& path, qint64 neededBytes) {
    return shortfall(neededBytes, available(path));
}

std::optional<QString> shortfall(qint64 needed, std::optional<qint64> available, const QString& detail) {
    if (!available || *available >= needed) return std::nullopt;
    QString text = u"Not enough free disk space: "_s + ByteCountText::format(needed) + u" needed"_s;
    if (!detail.isEmpty()) text += u" ("_s + detail + u')';
    return text + u", "_s + ByteCountText::format(*available) + u" free."_s;
}

} // namespace quorvel::DiskSpace
