// Free space where a download will land, asked before it starts, so that a full disk is told up front
// with the sizes instead of ending the download midway.
#pragma once

#include <QString>

#include <optional>

namespace quorvel::DiskSpace {

// Bytes this user may still write on the file system that holds `path` (or its nearest folder that
// exists); none when it cannot be told.
std::optional<qint64> available(const QString& path);

// "Not enough free disk: 3.2 GB needed (2.51 GB download, 0.63 GB kept), 1.2 GB free." when `needed`
// bytes do not fit in `available`; none when they fit or the free space is not known. `detail` (what
// the need is made of) is left out when empty.
std::optional<QString> shortfall(qint64 needed, std::optional<qint64> available, const QString& detail = {});

} // namespace quorvel::DiskSpace
