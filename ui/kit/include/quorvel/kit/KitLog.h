// The kit's logging category, "quorvel.ui".
#pragma once

#include <QLoggingCategory>

namespace quorvel {
Q_DECLARE_LOGGING_CATEGORY(lcUi)
} // namespace quorvel
