// The overlay's log category, "quorvel.wayland.overlay": the compositor's layer shell and the pill on it.
#pragma once

#include <QLoggingCategory>

namespace quorvel::wayland {
Q_DECLARE_LOGGING_CATEGORY(lcOverlay)
}
