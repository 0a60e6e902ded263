/*
 * Holds the one definition behind the header's declaration of lcOverlay.
 */
#include "OverlayLogging.h"

namespace quorvel::wayland {
Q_LOGGING_CATEGORY(lcOverlay, "quorvel.wayland.overlay")
}
