// The accessibility bus backend's log category.
#pragma once

#include <QLoggingCategory>

namespace quorvel::atspi {
Q_DECLARE_LOGGING_CATEGORY(lcAtSpi)
} // namespace quorvel::atspi
