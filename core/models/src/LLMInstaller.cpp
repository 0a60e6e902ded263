/*
 * Installs a tier in stages that each leave the current one untouched until the last.
 * unpackAndInstall() makes a staging folder, unpack() sends the archive through walk() twice,
 * first skipping the data and then writing it, and swapIn() exchanges the result with the tier's
 * folder. Every pass of walk() puts each entry through checkEntry(), a Budget and a Layout before
 * its data is touched. Failures travel up as an InstallError, and a scope guard clears the staging
 * folder on every return. removeLeftovers() handles what a killed process could not.
 */
#include "quorvel/core/models/LLMInstaller.h"

#include "quorvel/core/base/AtomicFile.h"
#include "quorvel/core/base/JSONFileStore.h"
#include "quorvel/core/base/JsonText.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::LLMInstaller {
namespace {

// GNU tar's exit status for a fatal error, the status a refused or damaged archive reports.
constexpr int tarFatal = 2;
// 8 GiB, used when the manifest's unpacked size is absent or out of range.
constexpr qint64 fixedCap = 8LL << 30;
constexpr int entryCap = 4096;
constexpr int maxDepth = 32;
// In bytes, not characters: the longest file name common Linux file systems take.
constexpr qsizetype maxComponent = 255;

InstallError refused(const QString& why) {
    return {InstallError::Kind::tarFailed, tarFatal, {}, why};
}

// libarchive's reason for a failure; some damaged streams come without one.
QString reason(archive* a) {
    const char* text = archive_error_string(a);
    return text && *text ? QString::fromUtf8(text) : u"the archive is damaged"_s;
}

InstallError fileError(int error) {
    return {InstallError::Kind::fileSystem, 0, QString::fromLocal8Bit(std::strerror(error)), {}};
}

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

// Only gzip and tar are registered, so libarchive recognises no other compression or archive
// format. On failure `why` is filled before the handle, which owns the error text, is freed.
Archive openArchive(const QString& path, QString& why) {
    Archive a(archive_read_new());
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 20) != ARCHIVE_OK) {
        why = reason(a.get());
        return nullptr;
    }
    return a;
}

struct Entry {
    QByteArray path; // relative, normalised ("." parts dropped); empty for the archive's own root
    bool folder = false;
    qint64 size = 0;
};

// One entry as the installer accepts it, or the reason it is refused.
std::optional<Entry> checkEntry(archive_entry* e, QString& why) {
    const auto reject = [&why](const QString& reason) {
        why = reason;
        return std::optional<Entry>();
    };
    const char* name = archive_entry_pathname(e);
    const QByteArray raw = name ? QByteArray(name) : QByteArray();
    const QString shown = QString::fromUtf8(raw);
    if (raw.isEmpty()) return reject(u"an entry without a name"_s);
    // Tested before the type, because a hard link can carry the type of a regular file and would
    // pass the tests below.
    if (archive_entry_hardlink(e)) return reject(u"a hard link: "_s + shown);
    const auto type = archive_entry_filetype(e);
    if (type == AE_IFLNK) return reject(u"a symbolic link: "_s + shown);
    if (type != AE_IFREG && type != AE_IFDIR) return reject(u"a device, FIFO or socket: "_s + shown);
    // Must come before the split: the loop drops empty parts, so "/etc/x" would quietly turn into
    // "etc/x".
    if (raw.startsWith('/')) return reject(u"an absolute name: "_s + shown);

    Entry entry;
    entry.folder = type == AE_IFDIR;
    int depth = 0;
    for (const QByteArray& part : raw.split('/')) {
        // "./a//b/" becomes "a/b", so that Layout sees one spelling for each path. ".." is refused
        // rather than resolved.
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return reject(u"a name with \"..\": "_s + shown);
        // Only the parts that are kept count towards the depth: 32 pass, the 33rd is refused.
        if (part.size() > maxComponent || ++depth > maxDepth) return reject(u"a name too long: "_s + shown);
        entry.path += (entry.path.isEmpty() ? "" : "/") + part;
    }
    if (!entry.folder) {
        if (entry.path.isEmpty()) return reject(u"a file without a name: "_s + shown);
        entry.size = archive_entry_size(e);
        // A size that is not set would read as 0 and slip past the byte budget.
        if (entry.size < 0 || !archive_entry_size_is_set(e))
            return reject(u"a file without a size: "_s + shown);
    }
    return entry;
}

bool failWith(QString& why, const QString& reason) {
    why = reason;
    return false;
}

// The running totals of one pass over the archive.
class Budget {
public:
    explicit Budget(const Limits& limits) : limits_(limits) {}

    // Counts the entry, then its declared size. Folders and the archive's own root count as
    // entries too, with size 0.
    bool admit(const Entry& entry, QString& why) {
        if (++entries_ > limits_.maxEntries)
            return failWith(why, u"more than %1 entries"_s.arg(limits_.maxEntries));
        // Compared by subtraction, since bytes_ + size could overflow. bytes_ never exceeds the
        // limit, so the difference is not negative: with a limit of 100 and 60 used, a file of 40
        // fits and one of 41 does not.
        if (entry.size > limits_.maxBytes - bytes_)
            return failWith(why, u"more than %1 bytes unpacked"_s.arg(limits_.maxBytes));
        bytes_ += entry.size;
        return true;
    }

private:
    Limits limits_;
    int entries_ = 0;
    qint64 bytes_ = 0;
};

// Each path once, and no file standing where another entry needs a folder.
class Layout {
public:
    // Accepts entries in any order. Folders that are only implied by a longer path are not
    // recorded, so a conflict is looked for in both directions: a file above the new entry, and
    // entries below a new file.
    bool add(const Entry& entry, QString& why) {
        if (entry.path.isEmpty()) return true;
        const QString shown = QString::fromUtf8(entry.path);
        if (const auto it = kinds_.find(entry.path); it != kinds_.end()) {
            if (it->second && entry.folder) return true; // a folder listed twice
            return failWith(why, u"a name listed twice: "_s + shown);
        }
        // For "a/b/c" this looks up "a" and then "a/b".
        for (qsizetype slash = entry.path.indexOf('/'); slash >= 0;
             slash = entry.path.indexOf('/', slash + 1))
            if (const auto it = kinds_.find(entry.path.left(slash)); it != kinds_.end() && !it->second)
                return failWith(why, u"a file used as a folder: "_s + shown);
        if (!entry.folder) {
            // Searching from "a/" rather than from the key after "a" matters: "a-b" sorts between
            // "a" and "a/b" and would hide the conflict.
            const QByteArray asFolder = entry.path + '/';
            const auto below = kinds_.lower_bound(asFolder);
            if (below != kinds_.end() && below->first.startsWith(asFolder))
                return failWith(why, u"a file used as a folder: "_s + shown);
        }
        kinds_.emplace(entry.path, entry.folder);
        return true;
    }

private:
    std::map<QByteArray, bool> kinds_; // path -> is a folder
};

// Reads the archive's entries in order, each checked against the rules and the limits; `visit` then
// takes the entry's data (skips it, or writes it).
std::optional<InstallError>
walk(const QString& archivePath, const Limits& limits,
     const std::function<std::optional<InstallError>(archive*, const Entry&)>& visit) {
    QString why;
    Archive a = openArchive(archivePath, why);
    if (!a) return refused(why);
    Budget budget(limits);
    Layout layout;
    archive_entry* e = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) return std::nullopt;
        // Codes below ARCHIVE_WARN are failures; an entry that comes with a mere warning is still
        // used.
        if (r < ARCHIVE_WARN) return refused(reason(a.get()));
        const auto entry = checkEntry(e, why);
        // The budget comes before the layout, so the layout's map cannot grow past maxEntries.
        // Evaluation stops at the first refusal, whose reason is the one left in `why`.
        if (!entry || !budget.admit(*entry, why) || !layout.add(*entry, why)) return refused(why);
        if (auto failure = visit(a.get(), *entry)) return failure;
    }
}

// Creates every folder of `path` below `dirfd` that is missing; none of them can be a link, since
// no link is ever unpacked.
int makeFolders(int dirfd, const QByteArray& path) {
    // For "a/b/c" it makes "a", then "a/b", then the whole path, where indexOf gives -1 and ends
    // the loop. `path` must be normalised and not empty. A folder that exists already is fine; any
    // other error is returned as its errno, and 0 means success.
    for (qsizetype slash = 0; slash >= 0;) {
        slash = path.indexOf('/', slash + 1);
        const QByteArray prefix = slash < 0 ? path : path.left(slash);
        if (::mkdirat(dirfd, prefix.constData(), 0755) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// pwrite may write less than asked or be interrupted by a signal, hence the loop. On false, errno
// still holds the reason for the caller. Writing at explicit offsets leaves the holes of a sparse
// entry unwritten.
bool writeAll(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

std::optional<InstallError> writeFile(archive* a, int dirfd, const Entry& entry) {
    if (const qsizetype slash = entry.path.lastIndexOf('/'); slash > 0)
        if (const int error = makeFolders(dirfd, entry.path.left(slash))) return fileError(error);
    // O_EXCL makes an existing name an error instead of overwriting it, which also covers names
    // that differ only in case on a file system that ignores case. The archive's own permissions
    // are not applied.
    const int fd =
        ::openat(dirfd, entry.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fileError(errno);
    std::optional<InstallError> failure;
    for (;;) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(a, &block, &length, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            failure = refused(reason(a));
            break;
        }
        // The budget counted only the declared size, so this is what holds the data to it. With
        // size 10 and a block at offset 8, 2 bytes pass and 3 are refused; an offset past the end
        // makes the right side negative and is refused as well.
        if (offset < 0 || static_cast<qint64>(length) > entry.size - offset) {
            failure = refused(u"more data than its size: "_s + QString::fromUtf8(entry.path));
            break;
        }
        if (!writeAll(fd, static_cast<const char*>(block), length, offset)) {
            failure = fileError(errno);
            break;
        }
    }
    // A sparse entry's trailing hole.
    if (!failure && ::ftruncate(fd, entry.size) != 0) failure = fileError(errno);
    // Closed on every path. A write error that shows only at close counts, unless an earlier
    // failure is already known. The partial file is left for whoever owns the folder.
    if (::close(fd) != 0 && !failure) failure = fileError(errno);
    return failure;
}

std::optional<InstallError> writeAllEntries(const QString& archivePath, const QString& folder,
                                            const Limits& limits) {
    // Names are opened relative to this descriptor, so the entries stay in the folder opened here
    // even if its path is renamed meanwhile.
    const int dirfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return fileError(errno);
    // Every entry is checked again as it is written: the first pass has seen the same entries, but
    // nothing here may rest on that.
    auto failure =
        walk(archivePath, limits, [dirfd](archive* a, const Entry& entry) -> std::optional<InstallError> {
            if (!entry.folder) return writeFile(a, dirfd, entry);
            if (!entry.path.isEmpty())
                if (const int error = makeFolders(dirfd, entry.path)) return fileError(error);
            return std::nullopt;
        });
    ::close(dirfd);
    return failure;
}

// The upper case matters: the pattern in removeLeftovers() accepts only upper-case hexadecimal
// digits.
QString newUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Removes a replaced tier or a staging folder: a folder with all it holds, or a link alone. A tier
// folder the user linked to a folder elsewhere is unlinked, never emptied.
void removeEntry(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return;
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(name.constData());
}

// Puts `source` at `target` in one step; whatever stood at `target` ends up at `source`.
std::optional<InstallError> swapIn(const QString& source, const QString& target, const QString& llm,
                                   const QString& tier) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    struct stat st {};
    // lstat, so that a link at the target counts as something standing there, even one that points
    // nowhere.
    if (::lstat(to.constData(), &st) != 0) {
        if (errno != ENOENT) return fileError(errno);
        if (::rename(from.constData(), to.constData()) != 0) return fileError(errno);
        return std::nullopt;
    }
    // After the exchange the old install lies at `source`, inside or in place of the staging
    // folder, and goes when unpackAndInstall() removes that.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return std::nullopt;
    // Only these errors mean that the exchange itself is not supported; any other is a real
    // failure.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fileError(errno);
    // A file system without the exchange: the old folder steps aside for the moment between the two
    // renames, and comes back if the second fails.
    const QByteArray aside = QFile::encodeName(llm + u"/.replaced-"_s + tier + u'-' + newUuidText());
    if (::rename(to.constData(), aside.constData()) != 0) return fileError(errno);
    if (::rename(from.constData(), to.constData()) != 0) {
        // Saved first, because the rename that restores the old folder can overwrite errno.
        const int error = errno;
        ::rename(aside.constData(), to.constData());
        return fileError(error);
    }
    removeEntry(QFile::decodeName(aside));
    return std::nullopt;
}

} // namespace

QString InstallError::message() const {
    switch (kind) {
    case Kind::tarFailed:
        return u"Couldn't unpack the model (tar exited %1)"_s.arg(status);
    case Kind::checksumMismatch:
        return u"Downloaded file failed verification"_s;
    case Kind::emptyArchive:
        return u"The model archive was empty"_s;
    case Kind::fileSystem:
        return fileMessage;
    }
    return {};
}

Limits limitsFor(std::optional<qint64> unpackedBytes) {
    Limits limits{fixedCap, entryCap};
    // 1 GiB gives 1024 + 64 + 1 = 1089 MiB, and 0 still leaves 1 MiB. The upper bound of 64 GiB
    // also keeps the sum from overflowing. A size outside the range leaves the fixed cap, and the
    // entry limit is the same in either case.
    if (unpackedBytes && *unpackedBytes >= 0 && *unpackedBytes < fixedCap * 8)
        limits.maxBytes = *unpackedBytes + *unpackedBytes / 16 + (1 << 20);
    return limits;
}

// Skipping still runs through the data, so damage that libarchive detects late in the archive is
// found before the first file is created. If the second pass fails, what it wrote stays in
// `folder` for the caller to remove.
std::optional<InstallError> unpack(const QString& archivePath, const QString& folder, const Limits& limits) {
    const auto skip = [](archive* a, const Entry&) -> std::optional<InstallError> {
        if (archive_read_data_skip(a) < ARCHIVE_WARN) return refused(reason(a));
        return std::nullopt;
    };
    if (auto failure = walk(archivePath, limits, skip)) return failure;
    return writeAllEntries(archivePath, folder, limits);
}

void normalizeTokenizerConfig(const QString& folder) {
    const QString path = folder + u"/tokenizer_config.json"_s;
    auto read = JSONFileStore::read(path);
    // Below here the value is an object; assigning by key would throw on an array or a string.
    if (read.status != JSONFileStore::ReadStatus::ok || !read.value.is_object()) return;
    const auto current = read.value.find("tokenizer_class");
    if (current != read.value.end() && current->is_string()) {
        const auto& name = current->get_ref<const std::string&>();
        if (!name.empty() && name != "TokenizersBackend") return;
    }
    read.value["tokenizer_class"] = "PreTrainedTokenizer";
    if (const auto bytes = JsonText::write(read.value, JsonText::Layout::pretty))
        AtomicFile::write(path, *bytes);
}

std::optional<InstallError> unpackAndInstall(const QString& archive, const QString& tier,
                                             const Limits& limits) {
    // The name becomes part of the paths below, so it is checked before any of them is built.
    if (!TierManifest::isPlainIdentifier(tier)) return refused(u"not a tier name: "_s + tier);
    const QString llm = ModelPaths::llm();
    const QString staging = llm + u"/.unpack-"_s + tier + u'-' + newUuidText();
    // models/llm/ must exist already. When the files lie at the archive's top level, this folder
    // itself becomes the tier's folder and keeps this mode.
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) return fileError(errno);
    // Set up only once the folder exists, and run on each return below, after swapIn() has
    // finished. If the staging folder itself was moved into an empty place, there is nothing left
    // to remove.
    const std::unique_ptr<const QString, void (*)(const QString*)> removeStaging(
        &staging, [](const QString* folder) { removeEntry(*folder); });

    if (auto failure = unpack(archive, staging, limits)) return failure;
    // Hidden entries (no QDir::Hidden) neither count nor stop one folder from being the model.
    const QFileInfoList top =
        QDir(staging).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    if (top.isEmpty()) return InstallError{InstallError::Kind::emptyArchive, 0, {}, {}};
    // "model/config.json" alone gives "model"; "config.json" beside "weights/" gives the staging
    // folder, and so does a single file.
    const QString root = top.size() == 1 && top.first().isDir() && !top.first().isSymLink()
                             ? top.first().absoluteFilePath()
                             : staging;
    // Done before the swap, so that the tier never appears with the old configuration.
    normalizeTokenizerConfig(root);
    return swapIn(root, llm + u'/' + tier, llm, tier);
}

// Must not run beside an install: it would remove that install's staging folder too.
void removeLeftovers() {
    QDir llm(ModelPaths::llm());
    // A replaced install whose tier folder is missing was stepped aside by an install killed between
    // its two renames: the manifest still lists it, so it goes back rather than away.
    static const QRegularExpression replaced(QRegularExpression::anchoredPattern(
        u"\\.replaced-([a-z0-9][a-z0-9_-]{0,63})-[0-9A-F]{8}(?:-[0-9A-F]{4}){3}-[0-9A-F]{12}"_s));
    for (const QString& name : llm.entryList({u".replaced-*"_s}, QDir::Dirs | QDir::Hidden | QDir::System)) {
        // The identifier may contain hyphens itself, but the UUID at the end has a fixed length,
        // so ".replaced-my-tier-<UUID>" can only give "my-tier".
        const auto match = replaced.match(name);
        if (!match.hasMatch()) continue;
        const QByteArray tierFolder = QFile::encodeName(llm.filePath(match.captured(1)));
        struct stat st {};
        // Only a tier folder known to be absent is filled; on any other error nothing is moved. Of
        // two replaced folders for one tier, the first listed goes back and the second is removed
        // below.
        if (::lstat(tierFolder.constData(), &st) != 0 && errno == ENOENT)
            ::rename(QFile::encodeName(llm.filePath(name)).constData(), tierFolder.constData());
    }
    // Listed afresh after the loop above, so that the folders put back are no longer among the
    // names to remove.
    const auto names =
        llm.entryList({u".unpack-*"_s, u".replaced-*"_s}, QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        removeEntry(llm.filePath(name));
}

} // namespace quorvel::LLMInstaller
