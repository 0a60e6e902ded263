// Whole-file writes that a reader (or a crash) sees as either the old or the new file, never a part.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quorvel::AtomicFile {

// Writes the bytes to a temporary file in the destination's folder, flushes it to disk and renames it
// over the destination. On any error the destination is left as it was and false is returned, with
// errno saying why. The folder must exist. The file, new or replaced, is readable by its owner only: the
// stores hold dictated text. Any name the file system takes may be written.
bool write(const QString& path, const QByteArray& bytes);

enum class UserFileWrite {
    written,
    failed,      // errno says why
    refusedLink, // a link on the way is one the kernel's protected_symlinks rule would not follow
};

// The same for a file at a place the user chose (an export), which ends up as their other files do:
// a new file gets the mode any new file of theirs gets (0666 less the umask), a file it replaces keeps
// its mode, and a symbolic link stays as it is while the file it points at is written (atomically too,
// beside that file). A link in a sticky, world-writable folder such as /tmp is followed only when it
// is this process's own or the folder owner's, as the kernel decides with fs.protected_symlinks:
// another user's link there (to ~/.bashrc, say) is refused with EACCES and nothing changes. Every link
// on the way is judged so, in the folder it lies in, whatever the sysctl is set to: those among the
// path's folders (/tmp/shared → ~ for /tmp/shared/.bashrc) and those their targets pass through as well
// as the last name's chain. The write goes into the folder so reached, held open, so that a link placed
// on the path after the judging does not lead it elsewhere. In a user namespace (a toolbox's, a
// Flatpak's) the owners it does not map all read as the overflow id, which is therefore no one's: a link
// of that id in /tmp is refused there too. A path that asks for a folder at its end (a slash after the
// last name) fails as the kernel's open does, writing nothing.
UserFileWrite writeUserFile(const QString& path, const QByteArray& bytes);

// Removes temporary files that a write killed before its rename left beside the path.
void removeStaleTemporaries(const QString& path);
// The same for every file of a folder; only while no write into it is running.
void removeStaleTemporariesIn(const QString& folder);

// Appends the line and a line feed with one write on a descriptor opened for appending (created
// when missing), so that lines of different writers never interleave. The file only ever gains whole
// lines: a write that fails part-way (a full disk) is cut off again, and a line that a crash left
// unfinished is ended first, so that neither swallows the new line. False on any error.
bool appendLine(const QString& path, const QByteArray& line);

// Renames a file that could not be read to "<name>.corrupt-<stamp>" beside it so that the next save
// does not destroy what the user may still want back. Returns the new path, or empty on failure.
QString moveAside(const QString& path, const QDateTime& now);

} // namespace quorvel::AtomicFile
