// Whole-file writes that a reader (or a crash) sees as either the old or the new file, never a part.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quorvel::AtomicFile {

// Writes the bytes to a temporary file in the destination's folder, flushes it to disk and renames it
// over the destination. On any error the destination is left as it was and false is returned, with
// errno saying why.
// The folder must exist. New files are readable by their owner only: they hold dictated text.
bool write(const QString& path, const QByteArray& bytes);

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
