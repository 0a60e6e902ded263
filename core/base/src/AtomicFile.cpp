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
#include <utility>
#include <vector>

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
// Symbolic links followed on one path before giving up, as the kernel does (ELOOP).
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

// A descriptor that is closed when it goes, leaving errno as it was; none is -1.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd < 0) return;
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }

private:
    int fd;
};

// A new file of `folder` named `prefix` and six random characters, created with `mode` less the umask,
// as mkstemp does but with the mode the caller asks for.
int createTemporary(int folder, const QByteArray& prefix, mode_t mode, QByteArray& name) {
    static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += characters[QRandomGenerator::global()->bounded(int(sizeof characters) - 1)];
        const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The id a user namespace (a toolbox's, a Flatpak's) shows for every owner it does not map, this process
// included where it is not mapped itself.
uid_t overflowUid() {
    static const uid_t id = [] {
        QFile file(u"/proc/sys/kernel/overflowuid"_s);
        bool number = false;
        const uint read = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toUInt(&number) : 0;
        return number ? uid_t(read) : uid_t(65534);
    }();
    return id;
}

// Whether the kernel's protected_symlinks rule lets this process follow a link of `folder`: its own links
// anywhere; another owner's unless it lies in a sticky, world-writable folder such as /tmp, where anyone
// may place a link for someone else to follow; there only the folder owner's. The file-system uid the
// kernel compares is the effective one here (the process never sets it apart); root is no exception. The
// kernel compares the real owners; the overflow id may stand for any of them, so it is no one's here.
bool kernelFollows(const struct stat& folder, const struct stat& link) {
    const auto same = [unknown = overflowUid()](uid_t a, uid_t b) { return a == b && a != unknown; };
    if (same(link.st_uid, ::geteuid())) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return same(folder.st_uid, link.st_uid);
}

// Where a file is written: its folder, held open so that a link placed on the path later cannot lead the
// write elsewhere, and its name there, which is no link.
struct Destination {
    Descriptor folder;
    QByteArray name;
    std::optional<struct stat> existing; // the file there now
};

enum class Chain { followed, broken, refused };

// Walks `path` a name at a time as the kernel would, but follows every symbolic link on it, those among
// its folders as well as the last, itself: each only where kernelFollows() allows in the folder it lies
// in, its target read from the link judged (relative ones from that folder, a ".." after a link leading
// up from where the link led), each folder opened without following links. The last name need not exist.
// Broken, errno saying why, for a missing folder, a loop or a path that ends at a folder (a slash after
// the last name, in the path or a link's target, asks for one, as "." after a name does); refused at a
// link the kernel would not follow.
Chain resolve(const QByteArray& path, Destination& destination) {
    if (path.isEmpty()) {
        errno = ENOENT;
        return Chain::broken;
    }
    std::vector<QByteArray> names; // still to walk, the next one last; a folder's keeps a slash after it
    const auto walkNext = [&names](QByteArray more) {
        const bool slashAfter = more.endsWith('/');
        while (more.endsWith('/'))
            more.chop(1);
        const QList<QByteArray> parts = more.split('/');
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (part->isEmpty()) continue;
            names.push_back(*part);
            if (part == parts.rbegin() && slashAfter) names.back() += '/';
        }
    };
    const auto root = [] { return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    Descriptor folder =
        path.startsWith('/') ? root() : Descriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    walkNext(path);
    int links = 0;
    while (folder) {
        if (names.empty()) {
            errno = EISDIR; // the callers' reason
            return Chain::broken;
        }
        QByteArray name = names.back();
        names.pop_back();
        if (name.endsWith('/')) {
            // A folder asked for where a file is to be written: the kernel's open refuses it so.
            if (names.empty()) {
                errno = EISDIR;
                return Chain::broken;
            }
            name.chop(1);
        }
        Descriptor entry(::openat(folder.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!entry) {
            if (errno != ENOENT || !names.empty()) return Chain::broken;
            destination = {std::move(folder), name, std::nullopt};
            return Chain::followed;
        }
        if (::fstat(entry.get(), &status) != 0) return Chain::broken;
        if (S_ISDIR(status.st_mode)) {
            folder = std::move(entry);
        } else if (!S_ISLNK(status.st_mode)) {
            if (!names.empty()) {
                errno = ENOTDIR;
                return Chain::broken;
            }
            destination = {std::move(folder), name, status};
            return Chain::followed;
        } else {
            struct stat folderStatus {};
            if (::fstat(folder.get(), &folderStatus) != 0) return Chain::broken;
            if (!kernelFollows(folderStatus, status)) {
                errno = EACCES; // the kernel's reason
                return Chain::refused;
            }
            if (++links > maxLinkHops) {
                errno = ELOOP;
                return Chain::broken;
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n =
                ::readlinkat(entry.get(), "", target.data(), static_cast<size_t>(target.size()));
            if (n <= 0 || n >= target.size()) {
                if (n >= 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
                return Chain::broken;
            }
            target.truncate(n);
            if (target.startsWith('/')) folder = root();
            walkNext(target);
        }
    }
    return Chain::broken; // a folder would not open; errno says why
}

enum class Access {
    ownerOnly, // created and replaced files alike are 0600
    asUserFile // created 0666 less the umask; a replaced file keeps its mode
};

bool replace(const Destination& destination, const QByteArray& bytes, Access access) {
    const int folder = destination.folder.get();
    std::optional<mode_t> kept;
    if (destination.existing) {
        if (S_ISDIR(destination.existing->st_mode)) {
            errno = EISDIR; // the callers' reason
            return false;
        }
        if (access == Access::asUserFile) kept = destination.existing->st_mode & 07777;
    }
    QByteArray temp;
    const mode_t created = access == Access::asUserFile && !kept ? 0666 : 0600;
    const int fd = createTemporary(folder, temporaryPrefix(destination.name), created, temp);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && (!kept || ::fchmod(fd, *kept) == 0) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::renameat(folder, temp.constData(), folder, destination.name.constData()) == 0;
    if (!ok) {
        const int reason = errno;
        ::unlinkat(folder, temp.constData(), 0);
        errno = reason;
        return false;
    }
    // Make the rename itself durable; a failure here does not undo the write.
    const Descriptor dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return true;
}

} // namespace

bool write(const QString& path, const QByteArray& bytes) {
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    Destination destination{Descriptor(::open(folderOf(file).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
                            file.mid(file.lastIndexOf('/') + 1), std::nullopt};
    if (!destination.folder) return false;
    // A store's own file; a link there is replaced, but one to a folder refuses the write.
    struct stat status {};
    if (::fstatat(destination.folder.get(), destination.name.constData(), &status, 0) == 0)
        destination.existing = status;
    return replace(destination, bytes, Access::ownerOnly);
}

UserFileWrite writeUserFile(const QString& path, const QByteArray& bytes) {
    Destination destination;
    switch (resolve(QFile::encodeName(path), destination)) {
    case Chain::followed:
        break;
    case Chain::broken:
        return UserFileWrite::failed;
    case Chain::refused:
        return UserFileWrite::refusedLink;
    }
    return replace(destination, bytes, Access::asUserFile) ? UserFileWrite::written : UserFileWrite::failed;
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
