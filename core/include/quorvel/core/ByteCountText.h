// Byte counts as download captions show them: decimal megabytes below a gigabyte, decimal gigabytes
// from there ("12.3 MB", "2.51 GB"), in the user's number format.
#pragma once

#include <QString>

namespace quorvel {

QString byteCountText(qint64 bytes);

} // namespace quorvel
