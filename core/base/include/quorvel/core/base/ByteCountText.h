// Sizes for download captions, in decimal megabytes or gigabytes (1 MB = 1,000,000 bytes): one
// fraction digit for megabytes and two for gigabytes, trailing zeros dropped ("0 MB", "1.5 MB",
// "999.9 MB", "1 GB", "1.23 GB").
#pragma once

#include <QString>

namespace quorvel::ByteCountText {

QString format(qint64 bytes);

} // namespace quorvel::ByteCountText
