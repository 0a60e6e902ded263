#include "quorvel/core/dictation/DictationCoordinator.h"

#include "DictationTake.h"
#include "quorvel/core/audio/AudioFeedback.h"
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/base/FutureWatch.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"

using namespace Qt::StringLiterals;

namespace quorvel {

DictationCoordinator::DictationCoordinator(DictationServices& services, Clock& clock, QObject* parent)
    : QObject(parent), services_(services), clock_(clock) {}

DictationCoordinator::~DictationCoordinator() {
    restoreOthers();
}

void DictationCoordinator::setState(AppState* state) {
    state_ = state;
}

TakeId DictationCoordinator::heldTake() const {
    return heldTake_ ? heldTake_->id : 0;
}

PipelineParams DictationCoordinator::resolvePipelineParams(const AppContext& context) const {
    return quorvel::resolvePipelineParams(context, state_.data());
}

std::chrono::milliseconds DictationCoordinator::polishDeadline(double durationSec) {
    using namespace std::chrono;
    return 30s + milliseconds(static_cast<qint64>(std::max(0.0, durationSec) * 2000.0));
}

QString DictationCoordinator::speechModelMessage(const SpeechModelStatus& model) {
    switch (model.kind) {
    case SpeechModelStatus::Kind::downloading:
        return u"The speech model is still downloading (%1%). Try again when it's done."_s.arg(
            qRound(model.fraction * 100));
    case SpeechModelStatus::Kind::failed:
        return u"The speech model couldn't be downloaded (%1). Downloading it again now."_s.arg(
            model.failure);
    case SpeechModelStatus::Kind::missing:
    case SpeechModelStatus::Kind::present:
        break;
    }
    return u"The speech model isn't here yet. Downloading it now; try again when it's done."_s;
}

void DictationCoordinator::start(TakeId id) {
    if (capturing_) return;
    if (screenLocked_) {
        qCInfo(lcDictation).noquote() << u"pipeline: start blocked — screen locked"_s;
        QMetaObject::invokeMethod(
            this, [this, id] { report(id, DictationStage::failed); }, Qt::QueuedConnection);
        return;
    }
    const bool polishEnabled = !state_ || state_->polishEnabled();
    if (polishEnabled) {
        // Read afresh at every take, so that a tier installed since the last one counts at once.
        Polisher& polish = services_.polish();
        polish.setManifest(TierManifest::load());
        if (!polish.manifest() || !polish.manifest()->isDeployed(polish.activeTier())) {
            qCInfo(lcDictation).noquote() << u"pipeline: start blocked — active tier not deployed"_s;
            toast(u"Download a model in Updates first."_s);
            // The caller already shows the take as recording; without a report it would wait for its
            // watchdog. The report comes on the next turn of the event loop, not from inside its call.
            QMetaObject::invokeMethod(
                this, [this, id] { report(id, DictationStage::failed); }, Qt::QueuedConnection);
            return;
        }
    }

    // Without the speech model nothing said could be transcribed: the start is refused with what is
    // wrong and what happens next, and the model is asked for (its download starts, or goes on).
    const SpeechModelStatus model = services_.speech().modelStatus();
    if (model.kind != SpeechModelStatus::Kind::present) {
        qCInfo(lcDictation).noquote() << u"pipeline: start blocked — speech model not on disk"_s;
        services_.speech().warmUp([](std::optional<QString>) {});
        toast(speechModelMessage(model));
        QMetaObject::invokeMethod(
            this, [this, id] { report(id, DictationStage::failed); }, Qt::QueuedConnection);
        return;
    }

    targetContext_ = services_.frontmost().current();
    auto take = std::make_shared<Take>(id, targetContext_);
    take->lockCount = lockCount_;
    capturing_ = take;
    services_.levelMeter().start();
    cue(AudioCue::start);
    if (state_ && state_->lowerMusic()) lowerOthers();

    // The models warm up while the user speaks; nothing waits for them here.
    services_.speech().warmUp([](std::optional<QString>) {});
    if (polishEnabled) {
        services_.polish().warmActiveTier({});
        const PipelineParams params = resolvePipelineParams(targetContext_);
        services_.polish().prepare(params.category, params.style, params.cleanup);
    }
    startRecorder(take);
}

void DictationCoordinator::startRecorder(const std::shared_ptr<Take>& take) {
    AudioRecorder& recorder = services_.recorder();
    if (!recorderWatched_) {
        recorderWatched_ = true;
        connect(&recorder, &AudioRecorder::captureInterrupted, this,
                &DictationCoordinator::captureInterrupted);
    }
    // Posted together: a stop posted after them can never reach the recorder between the two.
    QFuture<std::optional<RecorderError>> warmed = recorder.warmUp();
    whenFinished(recorder.start(), this, [this, take, warmed](QFuture<std::optional<RecorderError>> started) {
        std::optional<RecorderError> error =
            started.resultCount() ? started.result()
                                  : std::optional(RecorderError::engineFailed(u"the recorder went away"_s));
        // A start after a failed warm-up only says so; the warm-up's error is the one that tells why.
        if (error && warmed.resultCount() && warmed.result()) error = warmed.result();
        if (error) recorderDidNotStart(take, *error);
    });
}

void DictationCoordinator::recorderDidNotStart(const std::shared_ptr<Take>& take,
                                               const RecorderError& error) {
    take->startFailed = true;
    if (capturing_ == take) {
        capturing_.reset();
        services_.levelMeter().stop();
        restoreOthers();
    }
    qCCritical(lcDictation).noquote() << u"pipeline: recording did not start (%1)"_s.arg(error.message());
    toast(u"Couldn't start recording"_s);
    endTake(*take, DictationStage::failed);
}

void DictationCoordinator::captureInterrupted(const RecorderError& error) {
    if (!capturing_) return;
    qCCritical(lcDictation).noquote() << u"pipeline: capture interrupted (%1)"_s.arg(error.message());
    toast(error.message());
    // What was captured until then is the take.
    finish();
}

void DictationCoordinator::finish() {
    if (!capturing_) return;
    auto take = std::exchange(capturing_, nullptr);
    services_.levelMeter().stop();
    restoreOthers();
    whenFinished(services_.recorder().stop(), this, [this, take](QFuture<RecordedTake> stopped) {
        if (take->startFailed) return; // already reported
        if (!stopped.resultCount()) {
            toast(u"Recording failed"_s);
            endTake(*take, DictationStage::failed);
            return;
        }
        process(take, stopped.takeResult().samples);
    });
}

void DictationCoordinator::cancel() {
    if (!capturing_) return;
    auto take = std::exchange(capturing_, nullptr);
    services_.levelMeter().stop();
    restoreOthers();
    awaitingHeld_ = true;
    pendingUndo_ = false;
    const quint64 generation = ++cancelGeneration_;
    whenFinished(services_.recorder().stop(), this, [this, take, generation](QFuture<RecordedTake> stopped) {
        // A later cancel's take replaces this one; its samples follow in the recorder's order.
        if (generation != cancelGeneration_) return;
        if (take->lockCount != lockCount_) {
            awaitingHeld_ = false;
            // Asked back in the meantime: whoever shows it learns that it ended.
            if (std::exchange(pendingUndo_, false)) endTake(*take, DictationStage::failed);
            return;
        }
        heldSamples_ =
            stopped.resultCount() && !take->startFailed ? stopped.takeResult().samples : std::vector<float>{};
        heldTake_ = take;
        awaitingHeld_ = false;
        if (pendingUndo_) {
            pendingUndo_ = false;
            consumeHeld();
        }
    });
}

void DictationCoordinator::undo() {
    if (awaitingHeld_)
        pendingUndo_ = true;
    else
        consumeHeld();
}

void DictationCoordinator::discardHeld() {
    pendingUndo_ = false;
    heldSamples_.clear();
    heldTake_.reset();
}

void DictationCoordinator::consumeHeld() {
    auto take = std::exchange(heldTake_, nullptr);
    auto samples = std::exchange(heldSamples_, {});
    if (!take) return;
    // Asked for back, but nothing was captured (or the recorder failed): the take ends here, so that
    // whoever shows it does not wait for a result that never comes.
    if (samples.empty()) return endTake(*take, DictationStage::failed);
    process(take, std::move(samples));
}

void DictationCoordinator::setScreenLocked(bool locked) {
    if (locked == screenLocked_) return;
    screenLocked_ = locked;
    qCInfo(lcDictation).noquote() << (locked ? u"pipeline: screen locked"_s : u"pipeline: screen unlocked"_s);
    if (!locked) return;
    ++lockCount_;
    // Samples of a cancel still on their way are dropped as they arrive.
    if (!awaitingHeld_) discardHeld();
    // Takes on their way end now; one being typed stops before its next character.
    for (const std::weak_ptr<Run>& weak : std::exchange(runs_, {})) {
        if (const auto run = weak.lock()) {
            if (const auto insertion = run->insertion.lock()) insertion->cancel();
            dropForLock(*run->take);
        }
    }
    if (!capturing_) return;
    auto take = std::exchange(capturing_, nullptr);
    services_.levelMeter().stop();
    restoreOthers();
    // The stop closes the microphone; the samples it hands over are left unread.
    services_.recorder().stop();
    dropForLock(*take);
}

bool DictationCoordinator::dropForLock(Take& take) {
    if (take.lockCount == lockCount_) return false;
    if (!take.ended) qCInfo(lcDictation).noquote() << u"pipeline: take dropped, the screen locked"_s;
    endTake(take, DictationStage::failed);
    return true;
}

void DictationCoordinator::endTake(Take& take, DictationStage stage) {
    if (take.ended) return;
    take.ended = true;
    report(take.id, stage);
}

void DictationCoordinator::report(TakeId take, DictationStage stage) {
    if (onStage) onStage(take, stage);
}

void DictationCoordinator::toast(const QString& text) {
    if (state_) state_->showToast(text);
    if (onMessage) onMessage(text);
}

void DictationCoordinator::setLowerMusic(bool on) {
    if (!on)
        restoreOthers();
    else if (capturing_)
        lowerOthers();
}

void DictationCoordinator::cue(AudioCue which) {
    AudioFeedback* sound = services_.audioFeedback();
    if (sound && state_ && state_->soundsEnabled()) sound->play(which);
}

void DictationCoordinator::lowerOthers() {
    AudioFeedback* sound = services_.audioFeedback();
    if (!sound || othersLowered_) return;
    othersLowered_ = true;
    sound->lowerOthers();
}

void DictationCoordinator::restoreOthers() {
    if (!othersLowered_) return;
    othersLowered_ = false;
    if (AudioFeedback* sound = services_.audioFeedback()) sound->restoreOthers();
}

} // namespace quorvel
