#include "quorvel/core/ByteCountText.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace quorvel {

QString byteCountText(qint64 bytes) {
    const bool giga = bytes >= 1'000'000'000;
    const double value = double(std::max<qint64>(0, bytes)) / (giga ? 1e9 : 1e6);
    // One decimal for megabytes, two for gigabytes, trailing zeros dropped.
    const QLocale locale;
    QString number = locale.toString(value, 'f', giga ? 2 : 1);
    const QString point = locale.decimalPoint();
    if (number.contains(point)) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return number + (giga ? u" GB"_s : u" MB"_s);
}

} // namespace quorvel
