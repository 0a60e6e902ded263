// The state machine behind the floating pill, and the centre of the live dictation loop.
//
// Three machines run side by side and meet only through calls: the hotkey manager calls in on key events,
// the controller moves the pill and calls the dictation operations of its action table, and the dictation
// coordinator reports how each take goes with applyStage(). The controller trusts neither side to be in
// step: it guards every event by its own state, ignores reports of another take while it shows the one it
// started, forwards a finish or cancel it can no longer place to the coordinator (which ignores one when
// nothing is being captured), and runs a watchdog for reports that never come.
//
// It owns no window and draws nothing: the pill view and window observe its state and flags. Timed
// transitions run on a Clock, so tests drive them by hand. Main thread only.
#pragma once

#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/base/Clock.h"
#include "quorvel/core/state/DictationStage.h"
#include "quorvel/core/state/EngineActions.h"
#include "quorvel/core/state/StateEnums.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

namespace quorvel {

class PillController : public QObject {
    Q_OBJECT
public:
    // How long the timed states last.
    static constexpr std::chrono::milliseconds pasteHold{350};   // "done" before the pill rests
    static constexpr std::chrono::milliseconds undoWindow{3000}; // the undo offer of a cancelled take
    static constexpr std::chrono::milliseconds hoverGrace{200};  // the offer stays after the pointer left
    static constexpr std::chrono::milliseconds watchdog{20000};  // longest wait between two stage reports
    static constexpr std::chrono::milliseconds landingHold{500}; // the landing flag after a take lands

    // Without a level source the pill shows a simulated one (owned by the controller).
    explicit PillController(AudioLevelProvider* audio = nullptr, Clock& clock = Clock::system(),
                            QObject* parent = nullptr);
    ~PillController() override;

    PillState state() const { return state_; }
    // Inside `polish`: the polish model is being loaded cold.
    bool warming() const { return warming_; }
    // For a moment after a take landed (paste → micro): the view's landing look.
    bool landing() const { return landing_; }
    // A copy of the rest-hidden setting: the resting pill is hidden and lets the pointer through.
    bool restHidden() const { return restHidden_; }
    void setRestHidden(bool hidden);

    AudioLevelProvider& audio() const { return *audio_; }
    const EngineActions& engine() const { return engine_; }
    // The action table; an operation left empty is skipped.
    void setEngine(EngineActions actions) { engine_ = std::move(actions); }

    // The take the pill started last (0 before the first).
    TakeId currentTake() const { return take_; }

    // Key events and the pill's own controls.
    void startRecording(bool locked);
    void lockNow();
    void finishRecording();
    void cancelRecording();
    void undoCancel();
    void dismissCancel();
    // The coordinator's report on `take`.
    void applyStage(TakeId take, DictationStage stage);
    // The pointer crossed the visible capsule.
    void hoverEntered();
    void hoverExited();
    // Puts the pill at rest without touching the dictation.
    void reset();

signals:
    void stateChanged(PillState state);
    void warmingChanged(bool warming);
    void landingChanged(bool landing);
    void restHiddenChanged(bool hidden);

private:
    bool isRecording() const { return state_ == PillState::rec || state_ == PillState::lock; }
    // Ends the recording on screen, moving to `next`, or forwards `slot` for a take the pill left; true
    // only for the former.
    bool endTake(PillState next, const std::function<void()>& slot);
    void setState(PillState next);
    void setWarming(bool warming);
    void setLanding(bool landing);
    void cancelPending();
    void schedule(std::chrono::milliseconds delay, void (PillController::*action)());
    void armWatchdog();

    // Timed actions; each checks the state again when it runs.
    void leavePaste();
    void expireUndo();
    void leavePrompt();
    void watchdogFired();
    void beginLanding();
    void endLanding();

    Clock& clock_;
    std::unique_ptr<AudioLevelProvider> ownAudio_;
    AudioLevelProvider* audio_;
    EngineActions engine_;
    PillState state_ = PillState::micro;
    bool warming_ = false;
    bool landing_ = false;
    bool restHidden_ = false;
    TakeId take_ = 0;
    // The pill started `take_` and has not yet sent its finish or cancel, nor heard a report on it: the
    // coordinator may still be capturing it.
    bool takeOpen_ = false;
    std::vector<std::unique_ptr<TimerHandle>> tasks_;
    // The deferred landing step runs on a later turn; only a new landing replaces it.
    std::unique_ptr<TimerHandle> landingTurn_;
};

} // namespace quorvel
