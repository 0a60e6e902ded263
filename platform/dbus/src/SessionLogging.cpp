/*
 * Defines the log category that the session sources here share.
 */
#include "SessionLogging.h"

namespace quorvel::dbus {
Q_LOGGING_CATEGORY(lcSession, "quorvel.session")
}
