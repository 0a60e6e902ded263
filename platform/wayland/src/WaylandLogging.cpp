/*
 * Defines the category under the name that logging filter rules match.
 */
#include "WaylandLogging.h"

namespace quorvel::wayland {
Q_LOGGING_CATEGORY(lcWayland, "quorvel.wayland")
}
