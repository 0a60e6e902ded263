// Free disk space, asked before a download or an install starts rather than found short midway.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::DiskSpace {

// The bytes this user may still write on the file system that holds `path` (or, when it does not
// exist yet, its nearest existing parent folder); none when the system cannot tell.
std::optional<qint64> available(const QString& path);

// None when `neededBytes` fit on the file system of `path` (or it cannot tell); else the message the
// user reads, with both sizes: "Not enough free disk space: 3.16 GB needed, 1.2 GB free."
std::optional<QString> shortfall(const QString& path, qint64 neededBytes);

// The same message for `needed` bytes against `available` (none: not known, never refused), with
// `detail` (what the need is made of) in brackets after the need when given:
// "Not enough free disk space: 3.2 GB needed (2.51 GB download, 0.63 GB kept), 1.2 GB free."
std::optional<QString> shortfall(qint64 needed, std::optional<qint64> available, const QString& detail = {});

} // namespace quorvel::DiskSpace
