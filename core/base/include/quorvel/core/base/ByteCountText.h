// Sizes as the user reads them. A size is one unbreakable piece of text: its number and its unit are
// parted by a no-break space, so that a wrapped line never leaves the unit alone on the next one.
#pragma once

#include <QString>
#include <QStringView>

namespace quorvel::ByteCountText {

// For download captions, in decimal megabytes or gigabytes (1 MB = 1,000,000 bytes): one fraction digit
// for megabytes and two for gigabytes, trailing zeros dropped ("0 MB", "1.5 MB", "999.9 MB", "1 GB",
// "1.23 GB").
QString format(qint64 bytes);
// A number already written out, with its unit ("0.6", "GB").
QString withUnit(const QString& number, QStringView unit);

} // namespace quorvel::ByteCountText
