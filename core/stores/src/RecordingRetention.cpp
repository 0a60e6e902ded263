/*
 * Maps each retention choice to its stored text and to the number of seconds recordings are kept.
 */
#include "quorvel/core/stores/RecordingRetention.h"

#include "quorvel/core/base/RawValues.h"

using namespace Qt::StringLiterals;

namespace quorvel::RecordingRetentions {

QString rawValue(RecordingRetention retention) {
    // There is no default label, so compilers that check enum switches can point at a missing new
    // case.
    switch (retention) {
    case RecordingRetention::week:
        return u"week"_s;
    case RecordingRetention::month:
        return u"month"_s;
    case RecordingRetention::forever:
        break;
    }
    return u"forever"_s;
}

std::optional<RecordingRetention> fromRaw(const QString& raw) {
    // Searches allCases through rawValue, so both directions share one spelling.
    return fromRawValue(allCases, &rawValue, raw);
}

// A week is 7 x 86,400 = 604,800 seconds and a month is a flat 30 days. No value means no limit.
std::optional<qint64> keptSeconds(RecordingRetention retention) {
    switch (retention) {
    case RecordingRetention::week:
        return 604'800;
    case RecordingRetention::month:
        return 2'592'000;
    case RecordingRetention::forever:
        break;
    }
    return std::nullopt;
}

} // namespace quorvel::RecordingRetentions
