// The application's reverse-domain name on the desktop: the prefix of its D-Bus names.
#pragma once

#include <QString>

namespace quorvel {

inline QString applicationId() {
    return QStringLiteral("app.quorvel.Quorvel");
}

} // namespace quorvel
