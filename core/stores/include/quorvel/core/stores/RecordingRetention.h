// How long recordings are kept: the setting "qv.recordingRetention".
#pragma once

#include <QString>

#include <array>
#include <optional>

// Qt's loop macro `forever` would swallow the case name; Q_FOREVER stays available.
#ifdef forever
#undef forever
#endif

namespace quorvel {

enum class RecordingRetention { week, month, forever };

namespace RecordingRetentions {
inline constexpr std::array<RecordingRetention, 3> allCases{
    RecordingRetention::week, RecordingRetention::month, RecordingRetention::forever};
QString rawValue(RecordingRetention retention);
// Exactly "week", "month" or "forever".
std::optional<RecordingRetention> fromRaw(const QString& raw);
// Seconds a file is kept; none for `forever`.
std::optional<qint64> keptSeconds(RecordingRetention retention);
} // namespace RecordingRetentions

} // namespace quorvel
