// The application's own logging: start-up steps, single-instance and quit handling.
#pragma once

#include <QLoggingCategory>

namespace quorvel {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
} // namespace quorvel
