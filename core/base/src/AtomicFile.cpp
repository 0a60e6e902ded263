#include "quorvel/core/base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::AtomicFile {
namespace {

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// mkstemp replaces the six trailing characters of the template.
QString temporaryPrefix(const QString& fileName) {
    return u"."_s + fileName + u".tmp-"_s;
}

// Removes the temporaries of the files of `folder` that `fileName` matches (a name or a wildcard).
void removeTemporariesOf(QDir folder, const QString& fileName) {
    const auto names =
        folder.entryList({temporaryPrefix(fileName) + u"??????"_s}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        folder.remove(name);
}

} // namespace

bool write(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isDir()) {
        errno = EISDIR; // the callers' reason
        return false;
    }
    QByteArray temp =
        QFile::encodeName(info.absolutePath() + u'/' + temporaryPrefix(info.fileName()) + u"XXXXXX"_s);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
    if (!ok) {
        const int reason = errno;
        ::unlink(temp.constData());
        errno = reason;
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the write.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void removeStaleTemporaries(const QString& path) {
    const QFileInfo info(path);
    removeTemporariesOf(info.absoluteDir(), info.fileName());
}

void removeStaleTemporariesIn(const QString& folder) {
    removeTemporariesOf(QDir(folder), u"*"_s);
}

bool appendLine(const QString& path, const QByteArray& line) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat before {};
    char last = '\n';
    bool ok =
        ::fstat(fd, &before) == 0 && (before.st_size == 0 || ::pread(fd, &last, 1, before.st_size - 1) == 1);
    if (ok) {
        QByteArray bytes;
        bytes.reserve(line.size() + 2);
        if (last != '\n') bytes += '\n';
        bytes += line;
        bytes += '\n';
        ok = writeAll(fd, bytes);
        // Part of the line may have reached the file; cut it off so that the next line starts clean.
        if (!ok && ::ftruncate(fd, before.st_size) != 0) {
            // Then the partial line stays, and the next append ends it before its own.
        }
    }
    return (::close(fd) == 0) && ok;
}

QString moveAside(const QString& path, const QDateTime& now) {
    const QString stamp = now.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString target = path + u".corrupt-"_s + stamp;
        if (attempt > 0) target += u'-' + QString::number(attempt);
        if (QFileInfo::exists(target)) continue;
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0)
            return target;
        return {};
    }
    return {};
}

} // namespace quorvel::AtomicFile
