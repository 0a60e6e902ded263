// The pill's state machine on a manual clock: every event in every state, the timed transitions, the
// watchdog, the landing flag, and the take bookkeeping that keeps the pill and the coordinator in step.
#include "PillTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace quorvel::test {
namespace {

constexpr std::array allStates{PillState::micro, PillState::rec,    PillState::lock,  PillState::prompt,
                               PillState::stt,   PillState::polish, PillState::paste, PillState::cancel};

using S = PillState;

// What an event does in one state: where the pill ends up, the calls it makes (level source and
// action slots, in order) and whether it is warming then.
struct Outcome {
    S state;
    const char* calls = "";
    bool warming = false;
};

struct EventRow {
    const char* name;
    std::function<void(PillRig&)> event;
    // By state: micro, prompt, rec, lock, stt, polish, paste, cancel.
    std::array<Outcome, 8> outcomes;
};

int column(S state) {
    switch (state) {
    case S::micro:
        return 0;
    case S::prompt:
        return 1;
    case S::rec:
        return 2;
    case S::lock:
        return 3;
    case S::stt:
        return 4;
    case S::polish:
        return 5;
    case S::paste:
        return 6;
    case S::cancel:
        return 7;
    }
    return 0;
}

void stage(PillRig& r, DictationStage s) {
    r.pill.applyStage(r.pill.currentTake(), s);
}

using Outcomes = std::array<Outcome, 8>;

// Nothing changes in any state.
Outcomes nowhere() {
    Outcomes all;
    for (const S s : allStates)
        all[column(s)] = {s};
    return all;
}

Outcomes everywhere(Outcome outcome) {
    Outcomes all;
    all.fill(outcome);
    return all;
}

// Only `in` reacts, with `outcome`.
Outcomes onlyIn(std::initializer_list<S> in, Outcome outcome) {
    Outcomes all = nowhere();
    for (const S s : in)
        all[column(s)] = outcome;
    return all;
}

// A stage report: applies in every state, and stops the level source of a recording it ends.
Outcomes report(Outcome outcome) {
    Outcomes all = everywhere(outcome);
    for (const S s : {S::rec, S::lock})
        all[column(s)].calls = "audio.stop";
    return all;
}

const EventRow eventTable[] = {
    {"start", [](PillRig& r) { r.pill.startRecording(false); }, everywhere({S::rec, "audio.start start"})},
    {"start locked", [](PillRig& r) { r.pill.startRecording(true); },
     everywhere({S::lock, "audio.start start lock"})},
    {"lock", [](PillRig& r) { r.pill.lockNow(); }, onlyIn({S::rec}, {S::lock, "lock"})},
    {"finish", [](PillRig& r) { r.pill.finishRecording(); },
     onlyIn({S::rec, S::lock}, {S::stt, "audio.stop finish"})},
    {"cancel", [](PillRig& r) { r.pill.cancelRecording(); },
     onlyIn({S::rec, S::lock}, {S::cancel, "audio.stop cancel"})},
    {"undo", [](PillRig& r) { r.pill.undoCancel(); }, onlyIn({S::cancel}, {S::stt, "undo"})},
    {"dismiss", [](PillRig& r) { r.pill.dismissCancel(); }, onlyIn({S::cancel}, {S::micro, "discard"})},
    {"transcribing", [](PillRig& r) { stage(r, DictationStage::transcribing); }, report({S::stt})},
    {"warming", [](PillRig& r) { stage(r, DictationStage::warming); }, report({S::polish, "", true})},
    {"polishing", [](PillRig& r) { stage(r, DictationStage::polishing); }, report({S::polish})},
    {"done", [](PillRig& r) { stage(r, DictationStage::done); }, report({S::paste})},
    {"failed", [](PillRig& r) { stage(r, DictationStage::failed); },
     [] {
         Outcomes o = report({S::micro});
         o[column(S::cancel)] = {S::cancel}; // the undo offer stays
         return o;
     }()},
    {"hover entered", [](PillRig& r) { r.pill.hoverEntered(); }, onlyIn({S::micro, S::prompt}, {S::prompt})},
    {"hover exited", [](PillRig& r) { r.pill.hoverExited(); }, nowhere()},
    {"reset", [](PillRig& r) { r.pill.reset(); }, everywhere({S::micro, "audio.stop"})},
};

TEST(PillController, EveryEventInEveryState) {
    for (const EventRow& row : eventTable) {
        for (const S from : allStates) {
            SCOPED_TRACE(testing::Message()
                         << row.name << " in " << PillStates::rawValue(from).toStdString());
            PillRig r;
            r.enter(from);
            ASSERT_EQ(r.pill.state(), from);
            row.event(r);
            const Outcome& want = row.outcomes[column(from)];
            EXPECT_EQ(r.pill.state(), want.state);
            EXPECT_EQ(r.log.join(u' '), QString::fromLatin1(want.calls));
            EXPECT_EQ(r.pill.warming(), want.warming);
        }
    }
}

// An event the state does not allow changes nothing, and in particular leaves the pending timed
// action alone: the offer still goes away 200 ms after the pointer left, "done" after 350 ms, the undo
// offer after 3 s.
TEST(PillController, IgnoredEventsKeepPendingActions) {
    struct Case {
        S state;
        int holdMs;
        const char* expiryCalls;
    };
    const Case cases[] = {{S::paste, 350, ""}, {S::cancel, 3000, "discard"}};
    for (const Case& c : cases) {
        PillRig r;
        r.enter(c.state);
        r.pill.lockNow();
        r.pill.finishRecording();
        r.pill.cancelRecording();
        r.pill.hoverEntered();
        r.pill.hoverExited();
        if (c.state != S::cancel) {
            r.pill.undoCancel();
            r.pill.dismissCancel();
        }
        r.advance(c.holdMs - 1);
        EXPECT_EQ(r.pill.state(), c.state);
        r.advance(1);
        EXPECT_EQ(r.pill.state(), S::micro);
        EXPECT_EQ(r.log.join(u' '), QString::fromLatin1(c.expiryCalls));
    }

    PillRig r;
    r.enter(S::prompt);
    r.pill.hoverExited();
    r.pill.lockNow();
    r.pill.finishRecording();
    r.pill.undoCancel();
    r.advance(199);
    EXPECT_EQ(r.pill.state(), S::prompt);
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
}

TEST(PillController, WatchdogBoundsTheTimeBetweenTwoReports) {
    PillRig r;
    r.enter(S::stt);
    r.advance(19999);
    EXPECT_EQ(r.pill.state(), S::stt);
    // Each report restarts the count; transcribing again in stt re-arms without setting the state.
    QSignalSpy changes(&r.pill, &PillController::stateChanged);
    stage(r, DictationStage::transcribing);
    EXPECT_EQ(changes.count(), 0);
    r.advance(19999);
    stage(r, DictationStage::warming);
    r.advance(19999);
    EXPECT_EQ(r.pill.state(), S::polish);
    EXPECT_TRUE(r.pill.warming());
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_FALSE(r.pill.warming());
    // The watchdog calls no action slot.
    EXPECT_EQ(r.log.join(u' '), QString());
    EXPECT_EQ(r.clock.pendingTimers(), 0u);
}

TEST(PillController, WatchdogArmsOnFinishUndoAndEveryProcessingReport) {
    const std::pair<const char*, std::function<void(PillRig&)>> arms[] = {
        {"finish", [](PillRig& r) { r.enter(S::stt); }},
        {"undo",
         [](PillRig& r) {
             r.enter(S::cancel);
             r.pill.undoCancel();
         }},
        {"transcribing from rest", [](PillRig& r) { stage(r, DictationStage::transcribing); }},
        {"polishing from rest", [](PillRig& r) { stage(r, DictationStage::polishing); }},
    };
    for (const auto& [name, arm] : arms) {
        SCOPED_TRACE(name);
        PillRig r;
        arm(r);
        r.advance(19999);
        EXPECT_NE(r.pill.state(), S::micro);
        r.advance(1);
        EXPECT_EQ(r.pill.state(), S::micro);
    }
    // Outside stt and polish it does nothing when it fires: done → paste → rest, then a new take
    // records past the old watchdog's time.
    PillRig r;
    r.enter(S::stt);
    r.advance(10000);
    r.pill.startRecording(false);
    r.advance(30000);
    EXPECT_EQ(r.pill.state(), S::rec);
}

TEST(PillController, StartClearsEveryPendingActionWithoutDiscarding) {
    for (const S from : {S::stt, S::polish, S::paste, S::cancel, S::prompt}) {
        SCOPED_TRACE(PillStates::rawValue(from).toStdString());
        PillRig r;
        r.enter(from);
        if (from == S::prompt) r.pill.hoverExited();
        r.pill.startRecording(false);
        r.advance(60000);
        EXPECT_EQ(r.pill.state(), S::rec);
        EXPECT_EQ(r.log.join(u' '), QStringLiteral("audio.start start"));
        EXPECT_EQ(r.clock.pendingTimers(), 0u);
    }
}

TEST(PillController, UndoOfferTimesOutAfterThreeSecondsWithADiscard) {
    PillRig r;
    r.enter(S::cancel);
    r.advance(2999);
    EXPECT_EQ(r.pill.state(), S::cancel);
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("discard"));
    // The locked take's cancel offers the same.
    PillRig locked;
    locked.enter(S::lock);
    locked.pill.cancelRecording();
    EXPECT_EQ(locked.pill.state(), S::cancel);
    locked.advance(3000);
    EXPECT_EQ(locked.log.join(u' '), QStringLiteral("audio.stop cancel discard"));
}

// A failure reported while the undo offer is up used to drop the offer's timeout, leaving the offer
// on screen for good while its countdown bar emptied.
TEST(PillController, FailedReportDuringTheUndoOfferKeepsItsTimeout) {
    PillRig r;
    r.enter(S::cancel);
    r.advance(1000);
    stage(r, DictationStage::failed);
    r.pill.applyStage(r.pill.currentTake() + 100, DictationStage::failed);
    EXPECT_EQ(r.pill.state(), S::cancel);
    r.advance(1999);
    EXPECT_EQ(r.pill.state(), S::cancel);
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("discard"));
}

TEST(PillController, OtherReportsReplaceTheUndoOfferOfTheirTake) {
    const std::pair<DictationStage, S> reports[] = {{DictationStage::transcribing, S::stt},
                                                    {DictationStage::polishing, S::polish},
                                                    {DictationStage::done, S::paste}};
    for (const auto& [report, target] : reports) {
        PillRig r;
        r.enter(S::cancel);
        stage(r, report);
        EXPECT_EQ(r.pill.state(), target);
        r.advance(3000);
        EXPECT_FALSE(r.log.contains(QStringLiteral("discard")));
    }
}

// A report on an earlier take arriving while a new take records used to move the pill out of rec or
// lock; the new take's key release was then ignored and the microphone went on recording up to its
// length limit.
TEST(PillController, ReportsOfAnEarlierTakeDoNotDisturbTheTakeOnScreen) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "held");
        PillRig r;
        r.enter(S::stt);
        const TakeId earlier = r.pill.currentTake();
        r.pill.startRecording(locked);
        const TakeId current = r.pill.currentTake();
        EXPECT_NE(current, earlier);
        for (const DictationStage s :
             {DictationStage::transcribing, DictationStage::warming, DictationStage::polishing,
              DictationStage::done, DictationStage::failed})
            r.pill.applyStage(earlier, s);
        EXPECT_EQ(r.pill.state(), locked ? S::lock : S::rec);
        r.log.clear();
        r.pill.finishRecording();
        EXPECT_EQ(r.pill.state(), S::stt);
        EXPECT_EQ(r.log.join(u' '), QStringLiteral("audio.stop finish"));
        // Once the new take is processing, its reports and the earlier take's both show.
        r.pill.applyStage(earlier, DictationStage::done);
        EXPECT_EQ(r.pill.state(), S::paste);
        r.pill.applyStage(current, DictationStage::polishing);
        EXPECT_EQ(r.pill.state(), S::polish);
    }
    // The undo offer of a cancelled take stays up through another take's reports.
    PillRig r;
    r.enter(S::stt);
    const TakeId earlier = r.pill.currentTake();
    r.pill.startRecording(false);
    r.pill.cancelRecording();
    r.pill.applyStage(earlier, DictationStage::done);
    EXPECT_EQ(r.pill.state(), S::cancel);
    r.log.clear();
    r.pill.undoCancel();
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("undo"));
}

TEST(PillController, EachStartNamesANewTake) {
    PillRig r;
    r.pill.startRecording(false);
    r.pill.finishRecording();
    r.pill.startRecording(true);
    r.pill.cancelRecording();
    r.pill.undoCancel();
    ASSERT_EQ(r.takes.size(), 2u);
    EXPECT_NE(r.takes[0], 0u);
    EXPECT_NE(r.takes[0], r.takes[1]);
    EXPECT_EQ(r.pill.currentTake(), r.takes[1]);
}

// A start the coordinator refuses is reported as failed for that take: the pill goes back to rest at
// once (it used to show "writing…" for 20 s after the key release), the level source stops, and the
// release sends nothing.
TEST(PillController, RefusedStartReturnsToRest) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "held");
        PillRig r;
        EngineActions refusing = loggingActions(r.log, r.takes);
        refusing.startDictation = [&r](TakeId take) {
            r.log << QStringLiteral("start");
            r.pill.applyStage(take, DictationStage::failed);
        };
        r.pill.setEngine(refusing);
        r.pill.startRecording(locked);
        EXPECT_EQ(r.pill.state(), S::micro);
        r.pill.finishRecording();
        r.pill.cancelRecording();
        EXPECT_EQ(r.log.join(u' '), QStringLiteral("audio.start start audio.stop"));
        EXPECT_EQ(r.clock.pendingTimers(), 0u);
    }
    // Reported a moment later, while the key is still held, the same.
    PillRig r;
    r.pill.startRecording(false);
    stage(r, DictationStage::failed);
    r.pill.finishRecording();
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("audio.start start audio.stop"));
}

// When the pill has left a take it started without ending it, the key's finish or cancel still goes to
// the coordinator (which ignores it unless it is capturing), once.
TEST(PillController, FinishOrCancelOfATakeThePillLeftIsForwarded) {
    struct Case {
        const char* name;
        std::function<void(PillRig&)> end;
        const char* calls;
    };
    const Case cases[] = {
        {"finish", [](PillRig& r) { r.pill.finishRecording(); }, "finish"},
        {"cancel", [](PillRig& r) { r.pill.cancelRecording(); }, "cancel"},
    };
    for (const Case& c : cases) {
        for (const bool locked : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (locked ? " locked" : ""));
            PillRig r;
            r.pill.startRecording(locked);
            r.pill.reset();
            r.log.clear();
            c.end(r);
            c.end(r);
            EXPECT_EQ(r.pill.state(), S::micro);
            EXPECT_EQ(r.log.join(u' '), QString::fromLatin1(c.calls));
        }
    }
    // A take the pill ended itself, or one the coordinator reported on, gets nothing more.
    PillRig r;
    r.enter(S::stt);
    r.pill.reset();
    r.pill.finishRecording();
    r.pill.startRecording(false);
    stage(r, DictationStage::transcribing);
    r.log.clear();
    r.pill.finishRecording();
    r.pill.cancelRecording();
    EXPECT_EQ(r.log.join(u' '), QString());
}

TEST(PillController, HoverOfferStaysWhileThePointerComesBackInTime) {
    PillRig r;
    r.pill.hoverEntered();
    EXPECT_EQ(r.pill.state(), S::prompt);
    r.pill.hoverExited();
    r.advance(150);
    r.pill.hoverEntered();
    r.advance(1000);
    EXPECT_EQ(r.pill.state(), S::prompt);
    r.pill.hoverExited();
    r.advance(199);
    EXPECT_EQ(r.pill.state(), S::prompt);
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_FALSE(r.pill.landing());
    EXPECT_TRUE(r.log.isEmpty());
}

TEST(PillController, TakeLandsAfterDoneForHalfASecond) {
    PillRig r;
    r.enter(S::paste);
    // The flag rises on a later turn of the main loop, not with the return to rest.
    std::vector<bool> landingAtRest;
    QObject::connect(&r.pill, &PillController::stateChanged, [&](PillState s) {
        if (s == S::micro) landingAtRest.push_back(r.pill.landing());
    });
    r.advance(349);
    EXPECT_EQ(r.pill.state(), S::paste);
    r.advance(1);
    EXPECT_EQ(r.pill.state(), S::micro);
    EXPECT_EQ(landingAtRest, std::vector<bool>{false});
    EXPECT_TRUE(r.pill.landing());
    r.advance(499);
    EXPECT_TRUE(r.pill.landing());
    r.advance(1);
    EXPECT_FALSE(r.pill.landing());
}

TEST(PillController, LandingIsClearedByAnyStateChangeAndNeverRaisedAwayFromRest) {
    // A hover during the landing clears it.
    PillRig r;
    r.enter(S::paste);
    r.advance(350);
    ASSERT_TRUE(r.pill.landing());
    r.pill.hoverEntered();
    EXPECT_FALSE(r.pill.landing());
    // A start before the deferred step runs: the step finds the pill recording and does nothing.
    PillRig early;
    early.enter(S::paste);
    QObject::connect(&early.pill, &PillController::stateChanged, [&](PillState s) {
        if (s == S::micro) early.pill.startRecording(false);
    });
    early.advance(350);
    EXPECT_EQ(early.pill.state(), S::rec);
    EXPECT_FALSE(early.pill.landing());
    // A reset from paste goes to rest without landing; so does every other way to rest.
    PillRig reset;
    reset.enter(S::paste);
    reset.pill.reset();
    reset.advance(1000);
    EXPECT_FALSE(reset.pill.landing());
    for (const S from : {S::stt, S::cancel, S::prompt}) {
        PillRig other;
        other.enter(from);
        other.pill.hoverExited();
        other.advance(30000);
        EXPECT_EQ(other.pill.state(), S::micro);
        EXPECT_FALSE(other.pill.landing());
    }
    // A reset in the middle of a landing clears it at once.
    PillRig mid;
    mid.enter(S::paste);
    mid.advance(350);
    mid.pill.reset();
    EXPECT_FALSE(mid.pill.landing());
}

TEST(PillController, LockingKeepsPendingActionsAndRestHiddenChangesNothingElse) {
    PillRig r;
    r.pill.setRestHidden(true);
    r.enter(S::rec);
    r.pill.lockNow();
    r.pill.lockNow();
    EXPECT_EQ(r.log.join(u' '), QStringLiteral("lock"));
    EXPECT_TRUE(r.pill.restHidden());
    r.pill.hoverEntered();
    EXPECT_EQ(r.pill.state(), S::lock);
}

TEST(PillController, WithoutActionsOrALevelSourceEverythingStillRuns) {
    ManualClock clock;
    PillController pill(nullptr, clock);
    pill.startRecording(true);
    pill.finishRecording();
    pill.applyStage(pill.currentTake(), DictationStage::done);
    clock.advance(std::chrono::milliseconds(350));
    EXPECT_EQ(pill.state(), PillState::micro);
    pill.startRecording(false);
    pill.cancelRecording();
    pill.undoCancel();
    EXPECT_EQ(pill.state(), PillState::stt);
}

TEST(PillController, DestroyedControllerLeavesNoTimerBehind) {
    ManualClock clock;
    {
        QStringList log;
        LoggingLevel level(log);
        PillController pill(&level, clock);
        pill.startRecording(false);
        pill.cancelRecording();
        pill.applyStage(pill.currentTake(), DictationStage::transcribing);
    }
    EXPECT_EQ(clock.pendingTimers(), 0u);
    clock.advance(std::chrono::milliseconds(30000));
}

} // namespace
} // namespace quorvel::test
