/*
 * Finds the locale id for formatting dates. A default locale set by the application wins over the
 * environment; an empty result means no language.
 */
#include "quorvel/core/base/UserLocale.h"

#include <QLocale>

namespace quorvel::UserLocale {

QByteArray fromPosix(QByteArrayView name) {
    // language[_territory][.codeset][@modifier]: ICU reads the first part; a codeset or modifier
    // ("@euro") names nothing it formats differently.
    const qsizetype end = std::min(name.indexOf('.') < 0 ? name.size() : name.indexOf('.'),
                                   name.indexOf('@') < 0 ? name.size() : name.indexOf('@'));
    const QByteArray id = name.first(end).toByteArray();
    // "de_DE.UTF-8" has become "de_DE" by now.
    if (id.isEmpty() || id == "C" || id == "POSIX") return {};
    return id;
}

QByteArray fromEnvironment(QByteArrayView lcAll, QByteArrayView lcTime, QByteArrayView lang) {
    for (QByteArrayView value : {lcAll, lcTime, lang})
        if (!value.isEmpty()) return fromPosix(value);
    return {};
}

QByteArray forDates() {
    const QLocale chosen;
    if (chosen != QLocale::system()) return fromPosix(chosen.name().toLatin1());
    return fromEnvironment(qgetenv("LC_ALL"), qgetenv("LC_TIME"), qgetenv("LANG"));
}

} // namespace quorvel::UserLocale
