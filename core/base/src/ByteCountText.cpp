/*
 * Turns a byte count into short US-English text, in megabytes below 1000 MB and in gigabytes from
 * there, with a non-breaking space before the unit.
 */
#include "quorvel/core/base/ByteCountText.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel::ByteCountText {
namespace {

QString number(double value, int fractionDigits) {
    QString text = QLocale(QLocale::English, QLocale::UnitedStates).toString(value, 'f', fractionDigits);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    return text;
}

} // namespace

QString format(qint64 bytes) {
    // The unit is chosen after rounding, so 999,950,000 bytes becomes "1 GB" and not "1,000 MB";
    // negative counts show as "0 MB".
    const double megabytes = std::round(static_cast<double>(std::max<qint64>(bytes, 0)) / 1e5) / 10;
    if (megabytes < 1000) return withUnit(number(megabytes, 1), u"MB");
    return withUnit(number(static_cast<double>(bytes) / 1e9, 2), u"GB");
}

QString withUnit(const QString& number, QStringView unit) {
    return number + QChar(0x00A0) + unit;
}

} // namespace quorvel::ByteCountText
