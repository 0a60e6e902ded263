// What the pill's tests share: a level source and an action table that write down every call, and a
// controller on a manual clock that can be put into any of its states the way a user would.
#pragma once

#include "ManualClock.h"
#include "quorvel/pill/PillController.h"

#include <QStringList>

#include <ostream>

namespace quorvel {
// Lets GoogleTest print pill states by name.
inline void PrintTo(PillState state, std::ostream* os) {
    *os << PillStates::rawValue(state).toStdString();
}
} // namespace quorvel

namespace quorvel::test {

// A level source for a pill without a microphone; writes "audio.start" / "audio.stop" into a log.
class LoggingLevel final : public AudioLevelProvider {
public:
    explicit LoggingLevel(QStringList& log) : log_(log) {}
    float level() const override { return level_; }
    void start() override { log_ << QStringLiteral("audio.start"); }
    void stop() override { log_ << QStringLiteral("audio.stop"); }
    void setLevel(float level) {
        level_ = level;
        emit levelChanged(level);
    }

private:
    QStringList& log_;
    float level_ = 0;
};

// The six dictation slots and the rest-hidden switch, each writing its name into the log; the
// started takes are kept in order.
inline EngineActions loggingActions(QStringList& log, std::vector<TakeId>& takes) {
    EngineActions a;
    a.startDictation = [&log, &takes](TakeId take) {
        takes.push_back(take);
        log << QStringLiteral("start");
    };
    a.lockDictation = [&log] { log << QStringLiteral("lock"); };
    a.finishDictation = [&log] { log << QStringLiteral("finish"); };
    a.cancelDictation = [&log] { log << QStringLiteral("cancel"); };
    a.undoDictation = [&log] { log << QStringLiteral("undo"); };
    a.discardDictation = [&log] { log << QStringLiteral("discard"); };
    a.setPillRestHidden = [&log](bool hidden) { log << QStringLiteral("restHidden=%1").arg(hidden); };
    return a;
}

struct PillRig {
    QStringList log;
    std::vector<TakeId> takes;
    ManualClock clock;
    LoggingLevel level{log};
    PillController pill{&level, clock};

    PillRig() { pill.setEngine(loggingActions(log, takes)); }

    // Drives a fresh pill into `state` as a user and the coordinator would, then forgets the calls.
    void enter(PillState state) {
        enterInto(pill, state);
        log.clear();
    }

    // Drives the fresh `pill` into `state` as a user and the coordinator would.
    static void enterInto(PillController& pill, PillState state) {
        switch (state) {
        case PillState::micro:
            break;
        case PillState::prompt:
            pill.hoverEntered();
            break;
        case PillState::rec:
            pill.startRecording(false);
            break;
        case PillState::lock:
            pill.startRecording(true);
            break;
        case PillState::stt:
            pill.startRecording(false);
            pill.finishRecording();
            break;
        case PillState::polish:
            enterInto(pill, PillState::stt);
            pill.applyStage(pill.currentTake(), DictationStage::polishing);
            break;
        case PillState::paste:
            enterInto(pill, PillState::stt);
            pill.applyStage(pill.currentTake(), DictationStage::done);
            break;
        case PillState::cancel:
            pill.startRecording(false);
            pill.cancelRecording();
            break;
        }
    }

    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }
};

} // namespace quorvel::test
