// The locale the user reads dates and times in, as an ICU locale id ("de_DE").
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quorvel::UserLocale {

// The application's default QLocale when it chose one (QLocale::setDefault), otherwise the environment
// as the C library reads it for times: LC_ALL, else LC_TIME, else LANG. Empty when that is the C or
// POSIX locale (no language chosen): each caller then writes its own fixed form.
QByteArray forDates();

// The ICU id of a POSIX locale name: "de_DE.UTF-8@euro" gives "de_DE", "en_GB" stays; "", "C",
// "POSIX" and "C.UTF-8" give nothing.
QByteArray fromPosix(QByteArrayView name);

// The first of the environment's values that is set, in the order LC_ALL, LC_TIME, LANG, as an ICU id.
QByteArray fromEnvironment(QByteArrayView lcAll, QByteArrayView lcTime, QByteArrayView lang);

} // namespace quorvel::UserLocale
