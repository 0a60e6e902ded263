// Whole-file writes as the files end up: the mode a new or replaced file gets, where a symbolic link
// leads the write, and names as long as the file system takes.
#include "CoreTestSupport.h"
#include "PinnedUmask.h"
#include "quorvel/core/base/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::PinnedUmask;
using quorvel::test::readAll;
using quorvel::test::writeAll;

namespace {

struct stat linkStatus(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

// The permission bits as written in octal ("644"), so that a failure reads as a mode.
std::string modeOf(const QString& path) {
    return QByteArray::number(linkStatus(path).st_mode & 07777, 8).toStdString();
}

bool isLink(const QString& path) {
    return S_ISLNK(linkStatus(path).st_mode);
}

enum class Writer { store, userFile };

// Where the write goes: the destination itself, or a symbolic link there to a file of another folder.
enum class Place { plain, relativeLink, absoluteLink, linkToLink, danglingLink };

struct Case {
    const char* label;
    Writer writer;
    Place place;
    std::optional<mode_t> existing; // the mode of the file there before (the link's target for a link)
    mode_t umask;
    const char* expected; // the written file's mode
    QString name = u"export.txt"_s;
};

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"out"_s));
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"elsewhere"_s));
    }
    QString out(const QString& name) const { return dir.path() + u"/out/"_s + name; }
    QString elsewhere(const QString& name) const { return dir.path() + u"/elsewhere/"_s + name; }
    // The files of a folder, hidden ones (temporaries) included.
    QStringList filesIn(const QString& folder) const {
        return QDir(dir.path() + u'/' + folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QTemporaryDir dir;
};

TEST_F(AtomicFileTest, ModesLinksAndLongNames) {
    // 255 bytes, the most a name takes; in the second a temporary's name must be cut within a character.
    const QString longAscii = QString(251, u'n') + u".txt"_s;
    const QString longAccented = QString(125, u'é') + u"a.txt"_s;
    ASSERT_EQ(QFile::encodeName(longAscii).size(), 255);
    ASSERT_EQ(QFile::encodeName(longAccented).size(), 255);
    const Case cases[] = {
        {"export, new file", Writer::userFile, Place::plain, std::nullopt, 022, "644"},
        {"export, new file, private umask", Writer::userFile, Place::plain, std::nullopt, 077, "600"},
        {"export, new file, group umask", Writer::userFile, Place::plain, std::nullopt, 002, "664"},
        {"export replaces a 0644 file", Writer::userFile, Place::plain, 0644, 077, "644"},
        {"export replaces a 0640 file", Writer::userFile, Place::plain, 0640, 022, "640"},
        {"export replaces a read-only file", Writer::userFile, Place::plain, 0444, 022, "444"},
        {"export replaces a 0600 file", Writer::userFile, Place::plain, 0600, 022, "600"},
        {"export through a relative link", Writer::userFile, Place::relativeLink, 0664, 022, "664"},
        {"export through an absolute link", Writer::userFile, Place::absoluteLink, 0644, 077, "644"},
        {"export through a link to a link", Writer::userFile, Place::linkToLink, 0640, 022, "640"},
        {"export through a dangling link", Writer::userFile, Place::danglingLink, std::nullopt, 022, "644"},
        {"export, 255-byte name", Writer::userFile, Place::plain, std::nullopt, 022, "644", longAscii},
        {"export, 255-byte accented name", Writer::userFile, Place::plain, 0640, 022, "640", longAccented},
        {"store, new file", Writer::store, Place::plain, std::nullopt, 0, "600"},
        {"store replaces a 0644 file", Writer::store, Place::plain, 0644, 022, "600"},
        {"store, 255-byte name", Writer::store, Place::plain, std::nullopt, 022, "600", longAscii},
        {"store, 255-byte accented name", Writer::store, Place::plain, 0644, 022, "600", longAccented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString destination = out(c.name);
        const QString target = elsewhere(u"target.txt"_s);
        const bool linked = c.place != Place::plain;
        const QString written = linked ? target : destination;
        if (c.existing) {
            ASSERT_TRUE(writeAll(written, "old"));
            ASSERT_TRUE(::chmod(QFile::encodeName(written).constData(), *c.existing) == 0);
        }
        switch (c.place) {
        case Place::plain:
            break;
        case Place::relativeLink:
        case Place::danglingLink:
            ASSERT_TRUE(QFile::link(u"../elsewhere/target.txt"_s, destination));
            break;
        case Place::absoluteLink:
            ASSERT_TRUE(QFile::link(target, destination));
            break;
        case Place::linkToLink:
            ASSERT_TRUE(QFile::link(u"../elsewhere/target.txt"_s, out(u"hop"_s)));
            ASSERT_TRUE(QFile::link(u"hop"_s, destination));
            break;
        }

        {
            const PinnedUmask umask(c.umask);
            const QByteArray bytes = "new text";
            EXPECT_TRUE(c.writer == Writer::userFile ? AtomicFile::writeUserFile(destination, bytes) ==
                                                           AtomicFile::UserFileWrite::written
                                                     : AtomicFile::write(destination, bytes));
        }
        EXPECT_EQ(readAll(written), "new text");
        EXPECT_FALSE(isLink(written));
        EXPECT_EQ(modeOf(written), c.expected);
        if (linked) {
            EXPECT_TRUE(isLink(destination)) << "the link was replaced";
            EXPECT_EQ(readAll(destination), "new text");
        }
        // Nothing but the files themselves is left behind.
        QStringList outFiles{c.name};
        if (c.place == Place::linkToLink) outFiles << u"hop"_s;
        outFiles.sort();
        EXPECT_EQ(filesIn(u"out"_s), outFiles);
        EXPECT_EQ(filesIn(u"elsewhere"_s), linked ? QStringList{u"target.txt"_s} : QStringList{});

        for (const QString& folder : {u"out"_s, u"elsewhere"_s})
            for (const QString& name : filesIn(folder))
                ASSERT_TRUE(QFile::remove(dir.path() + u'/' + folder + u'/' + name));
    }
}

// A link that leads back to itself names no file: nothing is written and the link stays. Nor does a
// pair of folder links that lead to each other.
TEST_F(AtomicFileTest, AnExportThroughALinkLoopFails) {
    ASSERT_TRUE(QFile::link(u"export.txt"_s, out(u"export.txt"_s)));
    EXPECT_EQ(AtomicFile::writeUserFile(out(u"export.txt"_s), "text"), AtomicFile::UserFileWrite::failed);
    EXPECT_TRUE(isLink(out(u"export.txt"_s)));
    EXPECT_EQ(filesIn(u"out"_s), QStringList{u"export.txt"_s});

    ASSERT_TRUE(QFile::link(u"there"_s, out(u"here"_s)));
    ASSERT_TRUE(QFile::link(u"here"_s, out(u"there"_s)));
    errno = 0;
    EXPECT_EQ(AtomicFile::writeUserFile(out(u"here/export.txt"_s), "text"),
              AtomicFile::UserFileWrite::failed);
    EXPECT_EQ(errno, ELOOP);
}

// A slash after the last name asks for a folder where a file is to be written, and a "." after a file's
// name walks into no folder: the kernel's open refuses such a path, and an export fails as it does (for the
// same reason), writing nothing.
TEST_F(AtomicFileTest, APathThatEndsAsAFolderWritesNothing) {
    ASSERT_TRUE(writeAll(out(u"notes.txt"_s), "the user's notes"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"out/sub"_s));
    ASSERT_TRUE(QFile::link(u"notes.txt"_s, out(u"link"_s)));
    ASSERT_TRUE(QFile::link(u"notes.txt/"_s, out(u"slashed"_s)));
    const QStringList outFiles{u"link"_s, u"notes.txt"_s, u"slashed"_s};
    const char* const paths[] = {"notes.txt/",  "notes.txt//", "new.txt/", "sub/",  "link/",  "slashed",
                                 "notes.txt/.", "new.txt/.",   "link/.",   "sub/.", "sub/./", "sub/new.txt/"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const QString destination = out(QString::fromUtf8(path));
        errno = 0;
        const int fd =
            ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        const int kernelError = errno;
        if (fd >= 0) ::close(fd);
        ASSERT_LT(fd, 0) << "the kernel opens it";

        errno = 0;
        EXPECT_EQ(AtomicFile::writeUserFile(destination, "new text"), AtomicFile::UserFileWrite::failed);
        EXPECT_EQ(errno, kernelError);
        EXPECT_EQ(readAll(out(u"notes.txt"_s)), "the user's notes");
        EXPECT_EQ(filesIn(u"out"_s), outFiles);
        EXPECT_EQ(filesIn(u"out/sub"_s), QStringList{});
    }
}

// A link in a sticky folder anyone may write into (/tmp) may have been placed there by another user to
// lead an export over a file of ours: it is followed only where the kernel's protected_symlinks rule
// would follow it, which holds for root as well, and for a link among the path's folders as for the last.
TEST_F(AtomicFileTest, LinksInSharedFoldersAreFollowedOnlyWhereTheKernelWouldFollowThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root";
    const uid_t self = ::geteuid();
    const uid_t other = 4242;
    // How the export meets the link judged, which lies in "shared" and leads to the user's
    // "elsewhere/.bashrc" or to its folder.
    enum class Route {
        fileLink,           // shared/notes.txt → elsewhere/.bashrc, named by the export
        ownLinkToFileLink,  // out/export.txt (ours) → ../shared/notes.txt
        folderLink,         // shared/home → elsewhere; the export names shared/home/.bashrc
        relativeFolderLink, // shared/home → ../elsewhere
        ownFolderLink,      // out/via (ours) → ../shared/home; the export names out/via/.bashrc
        dotDotAfterLink,    // shared/home → elsewhere/sub; the export names shared/home/../.bashrc
    };
    struct Case {
        const char* label;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        Route route;
        bool followed;
    };
    const Case cases[] = {
        {"own link in a shared folder", 01777, other, self, Route::fileLink, true},
        {"planted link in a shared folder", 01777, self, other, Route::fileLink, false},
        {"link of the shared folder's owner", 01777, other, other, Route::fileLink, true},
        {"other's link in a folder that is not sticky", 0777, self, other, Route::fileLink, true},
        {"other's link in a sticky folder not everyone writes", 01775, self, other, Route::fileLink, true},
        {"chain whose second link is planted", 01777, self, other, Route::ownLinkToFileLink, false},
        {"chain through the shared folder owner's link", 01777, other, other, Route::ownLinkToFileLink, true},
        {"planted link to a folder", 01777, self, other, Route::folderLink, false},
        {"own link to a folder in a shared folder", 01777, other, self, Route::folderLink, true},
        {"folder link of the shared folder's owner", 01777, other, other, Route::folderLink, true},
        {"other's folder link in a private folder", 0700, self, other, Route::folderLink, true},
        {"planted relative link to a folder", 01777, self, other, Route::relativeFolderLink, false},
        {"own relative link to a folder", 01777, other, self, Route::relativeFolderLink, true},
        {"own folder link leading to a planted one", 01777, self, other, Route::ownFolderLink, false},
        {"own folder link leading to the folder owner's", 01777, other, other, Route::ownFolderLink, true},
        {"\"..\" after a planted folder link", 01777, self, other, Route::dotDotAfterLink, false},
        {"\"..\" after an own folder link", 01777, other, self, Route::dotDotAfterLink, true},
    };
    const QString shared = dir.path() + u"/shared"_s;
    const QString elsewhereFolder = dir.path() + u"/elsewhere"_s;
    const QString target = elsewhere(u".bashrc"_s);
    const auto entriesIn = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"shared"_s));
        ASSERT_TRUE(QDir(dir.path()).mkpath(u"elsewhere/sub"_s));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), c.folderOwner, self), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);
        ASSERT_TRUE(writeAll(target, "the user's own file"));

        const bool toFile = c.route == Route::fileLink || c.route == Route::ownLinkToFileLink;
        const QString link = shared + (toFile ? u"/notes.txt"_s : u"/home"_s);
        QString linkText = toFile ? target : elsewhereFolder;
        if (c.route == Route::relativeFolderLink) linkText = u"../elsewhere"_s;
        if (c.route == Route::dotDotAfterLink) linkText = elsewhere(u"sub"_s);
        ASSERT_TRUE(QFile::link(linkText, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), c.linkOwner, self), 0);
        QString ownLink; // ours, in "out"
        QString destination;
        switch (c.route) {
        case Route::fileLink:
            destination = link;
            break;
        case Route::ownLinkToFileLink:
            ownLink = u"export.txt"_s;
            ASSERT_TRUE(QFile::link(u"../shared/notes.txt"_s, out(ownLink)));
            destination = out(ownLink);
            break;
        case Route::folderLink:
        case Route::relativeFolderLink:
            destination = link + u"/.bashrc"_s;
            break;
        case Route::ownFolderLink:
            ownLink = u"via"_s;
            ASSERT_TRUE(QFile::link(u"../shared/home"_s, out(ownLink)));
            destination = out(u"via/.bashrc"_s);
            break;
        case Route::dotDotAfterLink:
            destination = link + u"/../.bashrc"_s;
            break;
        }

        errno = 0;
        const auto written = AtomicFile::writeUserFile(destination, "new text");
        if (c.followed) {
            EXPECT_EQ(written, AtomicFile::UserFileWrite::written);
            EXPECT_EQ(readAll(target), "new text");
        } else {
            EXPECT_EQ(written, AtomicFile::UserFileWrite::refusedLink);
            EXPECT_EQ(errno, EACCES);
            EXPECT_EQ(readAll(target), "the user's own file");
        }
        // The links stay as they were, and nothing else is written or left anywhere.
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(QFile::symLinkTarget(link),
                  QFileInfo(QDir(shared).absoluteFilePath(linkText)).absoluteFilePath());
        EXPECT_EQ(linkStatus(link).st_uid, c.linkOwner);
        EXPECT_EQ(entriesIn(shared), QStringList{QFileInfo(link).fileName()});
        EXPECT_EQ(entriesIn(elsewhereFolder), (QStringList{u".bashrc"_s, u"sub"_s}));
        EXPECT_EQ(entriesIn(elsewhere(u"sub"_s)), QStringList{});
        EXPECT_EQ(entriesIn(dir.path() + u"/out"_s),
                  ownLink.isEmpty() ? QStringList{} : QStringList{ownLink});
        if (!ownLink.isEmpty()) {
            EXPECT_TRUE(isLink(out(ownLink)));
        }

        ASSERT_TRUE(QDir(shared).removeRecursively());
        ASSERT_TRUE(QDir(elsewhereFolder).removeRecursively());
        for (const QString& name : entriesIn(dir.path() + u"/out"_s))
            ASSERT_TRUE(QFile::remove(out(name)));
    }
}

// What an export did in a child process, as that process saw it.
struct ChildWrite {
    AtomicFile::UserFileWrite written;
    int error; // errno after it
};

// Writes an export in a child process inside a user namespace of its own, as in a toolbox or a Flatpak:
// with this process's user and group mapped as they are (`mapSelf`), every other user read as the overflow
// id; or with none mapped, this process itself then read as that id too. Nothing where the kernel makes no
// user namespace here; a failure where it made one but the child could not map itself or answer.
std::optional<ChildWrite> writeInUserNamespace(bool mapSelf, const QString& path) {
    constexpr int noNamespace = 2;
    const QByteArray uidMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1";
    const QByteArray gidMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1";
    const auto put = [](const char* file, const QByteArray& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
        if (fd >= 0) ::close(fd);
        return ok;
    };
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::unshare(CLONE_NEWUSER) != 0) ::_exit(noNamespace);
        if (mapSelf && !(put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", uidMap) &&
                         put("/proc/self/gid_map", gidMap)))
            ::_exit(1);
        const AtomicFile::UserFileWrite written = AtomicFile::writeUserFile(path, "new text");
        const ChildWrite result{written, errno};
        ::_exit(::write(channel[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    ::close(channel[1]);
    ChildWrite result{};
    const bool answered = child > 0 && ::read(channel[0], &result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == noNamespace) return std::nullopt;
    EXPECT_TRUE(answered) << "the child in its user namespace did not answer";
    if (!answered) result = {AtomicFile::UserFileWrite::failed, 0};
    return result;
}

// In a user namespace (a toolbox's, a Flatpak's) every owner it does not map reads as the overflow id
// (/proc/sys/kernel/overflowuid, 65534): another user's link planted in /tmp and /tmp itself then seem to
// have one owner, though the kernel, comparing the real owners, would not follow the link. That id is
// nobody's: it counts neither as the shared folder's owner nor as this process's own.
TEST_F(AtomicFileTest, OwnersAUserNamespaceDoesNotMapAreNobodysInIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "links of other users need root";
    const uid_t self = ::geteuid();
    struct Case {
        const char* label;
        bool mapSelf;
        uid_t folderOwner, linkOwner; // outside the namespace; only `self` is mapped there
        bool folderLink; // shared/home → elsewhere for shared/home/.bashrc, else shared/notes.txt
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a third user's shared folder", true, 4242, 4243, false, false},
        {"another user's folder link there", true, 4242, 4243, true, false},
        {"a link of the shared folder's owner, neither mapped", true, 4242, 4242, false, false},
        {"own link in the shared folder of a user not mapped", true, 4242, self, false, true},
        {"another user's link, this process not mapped either", false, 4242, 4243, false, false},
    };
    const QString shared = dir.path() + u"/shared"_s;
    const QString target = elsewhere(u".bashrc"_s);
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"shared"_s));
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), c.folderOwner, self), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        ASSERT_TRUE(writeAll(target, "the user's own file"));
        const QString link = shared + (c.folderLink ? u"/home"_s : u"/notes.txt"_s);
        ASSERT_TRUE(QFile::link(c.folderLink ? dir.path() + u"/elsewhere"_s : target, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), c.linkOwner, self), 0);

        const std::optional<ChildWrite> result =
            writeInUserNamespace(c.mapSelf, c.folderLink ? link + u"/.bashrc"_s : link);
        if (!result) {
            skipped = true;
            break;
        }
        if (c.followed) {
            EXPECT_EQ(result->written, AtomicFile::UserFileWrite::written);
            EXPECT_EQ(readAll(target), "new text");
        } else {
            EXPECT_EQ(result->written, AtomicFile::UserFileWrite::refusedLink);
            EXPECT_EQ(result->error, EACCES);
            EXPECT_EQ(readAll(target), "the user's own file");
        }
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(filesIn(u"elsewhere"_s), QStringList{u".bashrc"_s});
        ASSERT_TRUE(QDir(shared).removeRecursively());
    }
    if (skipped) GTEST_SKIP() << "the kernel makes no user namespace here";
}

} // namespace
