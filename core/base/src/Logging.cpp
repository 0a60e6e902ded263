/*
 * Defines the logging categories, whose names filters and message handlers match.
 */
#include "quorvel/core/base/Logging.h"

namespace quorvel {
Q_LOGGING_CATEGORY(lcDictation, "quorvel.dictation")
Q_LOGGING_CATEGORY(lcBackend, "quorvel.backend")
Q_LOGGING_CATEGORY(lcStores, "quorvel.stores")
} // namespace quorvel
