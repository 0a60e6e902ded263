// The coordinator's record of one take and of one run of its pipeline; shared by its source files.
#pragma once

#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/insertion/TextInserter.h"
#include "quorvel/core/stores/DictationRecord.h"

#include <QElapsedTimer>

namespace quorvel {
namespace dictation {

inline double elapsedMs(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A raw value of the text engine's parameters, as the log and the record spell it.
inline QString rawText(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

inline const char* flagText(bool value) {
    return value ? "true" : "false";
}

// What a take's record holds of its target, its parameters and its polish; the caller adds the
// timings and the texts.
DictationRecord takeRecord(const QDateTime& timestamp, const AppContext& context,
                           const PipelineParams& params, bool polishEnabled, bool modeOverrideActive,
                           const QString& language, const PolishResult& result);

} // namespace dictation

struct DictationCoordinator::Take {
    Take(TakeId takeId, AppContext takeContext) : id(takeId), context(std::move(takeContext)) {}

    const TakeId id;
    const AppContext context; // the frontmost application when the take started
    bool startFailed = false; // the recorder did not start; the failure was reported
    bool ended = false;       // `done` or `failed` was reported
    quint64 lockCount = 0;    // the coordinator's screen locks when the take started
};

struct DictationCoordinator::Run {
    std::shared_ptr<Take> take;
    std::vector<float> samples;
    double durationSec = 0;
    QString raw;
    double transcribeMs = 0;
    PipelineParams params{};
    bool polishEnabled = true;
    QString language;
    QElapsedTimer polishTimer;
    std::unique_ptr<TimerHandle> polishDeadline;
    bool polishSettled = false; // a result (or the deadline) has been taken; later ones are dropped
    std::weak_ptr<InsertionTask> insertion; // once its text is being inserted
    PolishResult result;
    QString finalText;
};

template <class F> auto DictationCoordinator::guarded(F f) {
    return [alive = std::weak_ptr<int>(alive_), f = std::move(f)](auto&&... args) mutable {
        if (!alive.expired()) f(std::forward<decltype(args)>(args)...);
    };
}

} // namespace quorvel
