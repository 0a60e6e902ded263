/*
 * Gives the header's declared log category its single definition; a second one would fail to link.
 */
#include "AtSpiLogging.h"

namespace quorvel::atspi {
Q_LOGGING_CATEGORY(lcAtSpi, "quorvel.atspi")
} // namespace quorvel::atspi
