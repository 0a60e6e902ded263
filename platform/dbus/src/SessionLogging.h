// The login session's log category, "quorvel.session": whether it is in front and its screen locked,
// and which of the services that tell are there.
#pragma once

#include <QLoggingCategory>

namespace quorvel::dbus {
Q_DECLARE_LOGGING_CATEGORY(lcSession)
}
