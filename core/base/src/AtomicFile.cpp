#include "quorvel/core/base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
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

// The longest file name the file systems of this computer take, in bytes.
constexpr qsizetype maxNameBytes = NAME_MAX;
// "." before the name, ".tmp-" and six random characters after it.
constexpr qsizetype temporaryExtraBytes = 12;
// Symbolic links followed in a row before giving up, as the kernel does (ELOOP).
constexpr int maxLinkHops = 40;

// The name a temporary of the encoded file name starts with. A long name is cut (at the end of a
// character) so that the temporary's name stays within the limit.
QByteArray temporaryPrefix(const QByteArray& fileName) {
    qsizetype kept = fileName.size();
    if (kept > maxNameBytes - temporaryExtraBytes) {
        kept = maxNameBytes - temporaryExtraBytes;
        while (kept > 0 && (static_cast<unsigned char>(fileName[kept]) & 0xC0) == 0x80)
            --kept;
    }
    return '.' + fileName.left(kept) + ".tmp-";
}

// Removes the temporaries of the files of `folder` that `fileName` matches (a name or a wildcard).
// Names cut for their temporaries may share one prefix; a store never writes such names.
void removeTemporariesOf(QDir folder, const QString& fileName) {
    const QString prefix = QFile::decodeName(temporaryPrefix(QFile::encodeName(fileName)));
    const auto names = folder.entryList({prefix + u"??????"_s}, QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        folder.remove(name);
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// A new file named `prefix` and six random characters, created with `mode` less the umask, as mkstemp
// does but with the mode the caller asks for.
int createTemporary(const QByteArray& prefix, mode_t mode, QByteArray& name) {
    static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += characters[QRandomGenerator::global()->bounded(int(sizeof characters) - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Whether the kernel's protected_symlinks rule lets this process follow the link: its own links
// anywhere; another owner's unless it lies in a sticky, world-writable folder such as /tmp, where anyone
// may place a link for someone else to follow; there only the folder owner's. The file-system uid the
// kernel compares is the effective one here (the process never sets it apart); root is no exception.
bool kernelFollows(const QByteArray& link, const struct stat& linkStatus) {
    if (linkStatus.st_uid == ::geteuid()) return true;
    struct stat folder {};
    if (::stat(folderOf(link).constData(), &folder) != 0) return false;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == linkStatus.st_uid;
}

enum class Chain { followed, broken, refused };

// Moves `path` along a chain of symbolic links to the file it ends at (which need not exist yet); a
// path that is no link stays. Relative targets count from their link's folder. Broken for a loop or an
// unreadable link; refused at a link the kernel would not follow.
Chain followLinks(QByteArray& path) {
    for (int hop = 0; hop <= maxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return Chain::followed;
        if (!kernelFollows(path, st)) {
            errno = EACCES; // the kernel's reason
            return Chain::refused;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n <= 0 || n >= target.size()) return Chain::broken;
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return Chain::broken;
}

enum class Access {
    ownerOnly, // created and replaced files alike are 0600
    asUserFile // created 0666 less the umask; a replaced file keeps its mode
};

bool replace(const QByteArray& path, const QByteArray& bytes, Access access) {
    std::optional<mode_t> kept;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR; // the callers' reason
            return false;
        }
        if (access == Access::asUserFile) kept = st.st_mode & 07777;
    }
    const QByteArray folder = folderOf(path);
    QByteArray temp;
    const mode_t created = access == Access::asUserFile && !kept ? 0666 : 0600;
    const int fd =
        createTemporary(folder + '/' + temporaryPrefix(path.mid(path.lastIndexOf('/') + 1)), created, temp);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && (!kept || ::fchmod(fd, *kept) == 0) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.constData(), path.constData()) == 0;
    if (!ok) {
        const int reason = errno;
        ::unlink(temp.constData());
        errno = reason;
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the write.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes) {
    return replace(QFile::encodeName(QFileInfo(path).absoluteFilePath()), bytes, Access::ownerOnly);
}

UserFileWrite writeUserFile(const QString& path, const QByteArray& bytes) {
    QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    switch (followLinks(target)) {
    case Chain::followed:
        break;
    case Chain::broken:
        return UserFileWrite::failed;
    case Chain::refused:
        return UserFileWrite::refusedLink;
    }
    return replace(target, bytes, Access::asUserFile) ? UserFileWrite::written : UserFileWrite::failed;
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
