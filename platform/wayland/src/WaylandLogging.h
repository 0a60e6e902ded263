// The Wayland backend's log category, "quorvel.wayland": which way keys and text take, and what the
// session does not allow.
#pragma once

#include <QLoggingCategory>

namespace quorvel::wayland {
Q_DECLARE_LOGGING_CATEGORY(lcWayland)
}
