// Logging categories of the core services, all under "quorvel".
#pragma once

#include <QLoggingCategory>

namespace quorvel {
// The dictation road: one line per pipeline step and a summary line per take.
Q_DECLARE_LOGGING_CATEGORY(lcDictation)
// The backend client: feedback sends.
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
// The stores: what they refuse to keep.
Q_DECLARE_LOGGING_CATEGORY(lcStores)
} // namespace quorvel
