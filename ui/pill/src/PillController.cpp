#include "quorvel/pill/PillController.h"

#include "quorvel/core/audio/SimulatedLevelProvider.h"

namespace quorvel {
namespace {

// Calls an action slot unless the table left it empty.
template <class Slot, class... Args> void call(const Slot& slot, Args&&... args) {
    if (slot) slot(std::forward<Args>(args)...);
}

} // namespace

PillController::PillController(AudioLevelProvider* audio, Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock) {
    if (!audio) {
        ownAudio_ = std::make_unique<SimulatedLevelProvider>();
        audio = ownAudio_.get();
    }
    audio_ = audio;
}

PillController::~PillController() = default;

void PillController::setRestHidden(bool hidden) {
    if (hidden == restHidden_) return;
    restHidden_ = hidden;
    emit restHiddenChanged(hidden);
}

void PillController::startRecording(bool locked) {
    cancelPending();
    take_ = nextTakeId();
    takeOpen_ = true;
    const TakeId take = take_;
    setState(locked ? PillState::lock : PillState::rec);
    audio_->start();
    call(engine_.startDictation, take);
    // A start the coordinator refused is reported as failed at once; there is nothing left to lock then.
    if (locked && take_ == take && state_ == PillState::lock) call(engine_.lockDictation);
}

void PillController::lockNow() {
    if (state_ != PillState::rec) return;
    setState(PillState::lock);
    call(engine_.lockDictation);
}

bool PillController::endTake(PillState next, const std::function<void()>& slot) {
    if (!isRecording()) {
        // The pill has left a take it started without ending it (a reset, say): the coordinator may
        // still be recording, and this call is all that stops it short of its length limit.
        if (takeOpen_) {
            takeOpen_ = false;
            call(slot);
        }
        return false;
    }
    cancelPending();
    setWarming(false);
    audio_->stop();
    // The new state first: a report that the call brings back at once then finds the take ended.
    setState(next);
    takeOpen_ = false;
    call(slot);
    return true;
}

void PillController::finishRecording() {
    if (endTake(PillState::stt, engine_.finishDictation)) armWatchdog();
}

void PillController::cancelRecording() {
    if (endTake(PillState::cancel, engine_.cancelDictation))
        schedule(undoWindow, &PillController::expireUndo);
}

void PillController::undoCancel() {
    if (state_ != PillState::cancel) return;
    cancelPending();
    setWarming(false);
    setState(PillState::stt);
    call(engine_.undoDictation);
    armWatchdog();
}

void PillController::dismissCancel() {
    if (state_ != PillState::cancel) return;
    cancelPending();
    call(engine_.discardDictation);
    setState(PillState::micro);
}

void PillController::applyStage(TakeId take, DictationStage stage) {
    // While the pill records a take or offers to undo it, it shows that take only: a late report of an
    // earlier one must not end the recording on screen (its key release would then be lost) nor take
    // the undo offer away.
    const bool ownsScreen = isRecording() || state_ == PillState::cancel;
    if (ownsScreen && take != take_) return;
    // A failure never overrides the undo offer, which keeps its timeout.
    if (stage == DictationStage::failed && state_ == PillState::cancel) return;
    // A report on the take means the coordinator has stopped capturing it.
    if (take == take_) takeOpen_ = false;

    const bool wasRecording = isRecording();
    cancelPending();
    if (wasRecording) audio_->stop();
    switch (stage) {
    case DictationStage::transcribing:
        setWarming(false);
        if (state_ != PillState::stt) setState(PillState::stt);
        armWatchdog();
        break;
    case DictationStage::warming:
    case DictationStage::polishing:
        setWarming(stage == DictationStage::warming);
        setState(PillState::polish);
        armWatchdog();
        break;
    case DictationStage::done:
        setWarming(false);
        setState(PillState::paste);
        schedule(pasteHold, &PillController::leavePaste);
        break;
    case DictationStage::failed:
        setWarming(false);
        setState(PillState::micro);
        break;
    }
}

void PillController::hoverEntered() {
    if (state_ == PillState::micro) {
        cancelPending();
        setState(PillState::prompt);
    } else if (state_ == PillState::prompt) {
        cancelPending(); // drops a pending return to rest
    }
}

void PillController::hoverExited() {
    if (state_ != PillState::prompt) return;
    cancelPending();
    schedule(hoverGrace, &PillController::leavePrompt);
}

void PillController::reset() {
    cancelPending();
    setLanding(false);
    audio_->stop();
    // Straight to rest: a reset never lands.
    if (state_ != PillState::micro) {
        state_ = PillState::micro;
        emit stateChanged(state_);
    }
}

void PillController::setState(PillState next) {
    // Both fields change before anyone hears of either.
    const PillState old = state_;
    const bool wasLanding = landing_;
    state_ = next;
    landing_ = false;
    if (next != old) emit stateChanged(next);
    if (wasLanding) emit landingChanged(false);
    if (old == PillState::paste && next == PillState::micro)
        landingTurn_ = clock_.startTimer(std::chrono::milliseconds(0), [this] { beginLanding(); });
}

void PillController::setWarming(bool warming) {
    if (warming == warming_) return;
    warming_ = warming;
    emit warmingChanged(warming);
}

void PillController::setLanding(bool landing) {
    if (landing == landing_) return;
    landing_ = landing;
    emit landingChanged(landing);
}

void PillController::cancelPending() {
    // Destroying a handle cancels its timer, also from inside that timer's own action.
    auto pending = std::move(tasks_);
    tasks_.clear();
}

void PillController::schedule(std::chrono::milliseconds delay, void (PillController::*action)()) {
    tasks_.push_back(clock_.startTimer(delay, [this, action] { (this->*action)(); }));
}

void PillController::armWatchdog() {
    schedule(watchdog, &PillController::watchdogFired);
}

void PillController::leavePaste() {
    if (state_ == PillState::paste) setState(PillState::micro);
}

void PillController::expireUndo() {
    if (state_ != PillState::cancel) return;
    call(engine_.discardDictation);
    setState(PillState::micro);
}

void PillController::leavePrompt() {
    if (state_ == PillState::prompt) setState(PillState::micro);
}

void PillController::watchdogFired() {
    if (state_ != PillState::stt && state_ != PillState::polish) return;
    setWarming(false);
    setState(PillState::micro);
}

void PillController::beginLanding() {
    if (state_ != PillState::micro) return;
    setLanding(true);
    schedule(landingHold, &PillController::endLanding);
}

void PillController::endLanding() {
    setLanding(false);
}

} // namespace quorvel
