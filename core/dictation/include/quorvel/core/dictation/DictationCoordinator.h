// Runs one take from the push-to-talk key going down to the text in the target application, the
// history entry and the archive record: the one place where the recorder, the level meter, the speech
// recogniser, polish and text insertion meet.
//
// A take is one capture. start() captures the frontmost application's context and starts the recorder;
// finish() stops it and runs the pipeline on the samples; cancel() stops it and keeps the samples as the
// held take, which undo() runs through the same pipeline and discardHeld() drops.
//
// With the settings on, a take ticks when it starts and pops when its text is inserted, and other
// programs' playback is down from its start until its capture ends, however it ends (finished,
// cancelled, the recorder failing, the coordinator going away).
//
// Main thread only; nothing here blocks it. The recorder runs its commands in the order they were
// posted, so the stop of a take always follows its start, however quickly the key comes up. Takes are
// not serialised: a take can record while the previous one still transcribes or polishes, and every
// stage report names the take it belongs to.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/desktop/AppContext.h"
#include "quorvel/core/dictation/PipelineParameters.h"
#include "quorvel/core/polish/Polisher.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/state/DictationStage.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

class DictationServices;
enum class AudioCue;
struct RecorderError;

class DictationCoordinator : public QObject {
    Q_OBJECT
public:
    using StageCallback = std::function<void(TakeId take, DictationStage stage)>;

    // `services` outlives the coordinator (the container owns it). Nothing is fetched from it here.
    explicit DictationCoordinator(DictationServices& services, Clock& clock = Clock::system(),
                                  QObject* parent = nullptr);
    ~DictationCoordinator() override;

    // Held weakly; without it nothing is shown, kept in the history or archived.
    void setState(AppState* state);
    AppState* state() const { return state_; }

    // Hears every stage of every take (none until set).
    StageCallback onStage;
    // Hears each message a take shows the user (a toast of the application state), once as it is shown.
    std::function<void(const QString& text)> onMessage;

    // Begins the take the caller names. While a take records, a second start does nothing. When polish
    // is on and the active tier is not installed, or when the speech model is not on disk, the start is
    // refused (a toast, and `failed` for it); the speech model is then asked for.
    void start(TakeId take);
    // What a refused start says of the speech model: what is wrong, and what happens next.
    static QString speechModelMessage(const SpeechModelStatus& model);
    // Ends the take normally; without one, nothing happens.
    void finish();
    // Ends the take and keeps its samples as the held take; without one, nothing happens.
    void cancel();
    // Runs the held take now, or as soon as its samples arrive; its stages carry its own identity.
    void undo();
    // Drops the held take. Samples still on their way are held when they arrive.
    void discardHeld();
    // While the screen is locked, what is said is not for the user's applications: a take being
    // captured ends (the microphone closed, its samples dropped, `failed` reported), takes on their way
    // stop before their text is typed and leave nothing in the history or the archive (`failed`), the
    // held take is dropped, and starts are refused (`failed`, no toast) until the screen is unlocked.
    void setScreenLocked(bool locked);
    bool isScreenLocked() const { return screenLocked_; }
    // The lower-music setting changed: a take recording now follows it at once.
    void setLowerMusic(bool on);

    bool isCapturing() const { return capturing_ != nullptr; }
    const AppContext& targetContext() const { return targetContext_; }
    // The held take as the undo offer sees it.
    bool isAwaitingHeld() const { return awaitingHeld_; }
    bool isUndoPending() const { return pendingUndo_; }
    TakeId heldTake() const;
    std::size_t heldSampleCount() const { return heldSamples_.size(); }

    // The polish parameters for a take's target (AppCategoryRules holds the tables).
    PipelineParams resolvePipelineParams(const AppContext& context) const;

    // The developer hook: when "qv.debugInject" is set in the settings, texts pushed in from outside are
    // polished with the current settings, logged by size and archived (marked as injected), never
    // inserted. Once per process. At most maxInjectedInFlight texts are polished at a time: a text
    // beyond that is turned away, its sender told so.
    void installDebugInjectionIfEnabled();
    static constexpr int maxInjectedInFlight = 4;
    bool debugInjectInstalled() const { return debugInjectInstalled_; }

    // How long polish may take before the take goes on with its transcript as it stands: long enough
    // for a cold load and a full generation of a long take, short enough that a stuck model does not
    // swallow what the user said.
    static std::chrono::milliseconds polishDeadline(double durationSec);

private:
    struct Take;
    struct Run;

    void startRecorder(const std::shared_ptr<Take>& take);
    void recorderDidNotStart(const std::shared_ptr<Take>& take, const RecorderError& error);
    void captureInterrupted(const RecorderError& error);
    void consumeHeld();
    // A take the screen lock came after: ends it (`failed`) and returns true.
    bool dropForLock(Take& take);
    void endTake(Take& take, DictationStage stage);
    void report(TakeId take, DictationStage stage);
    void toast(const QString& text);
    void cue(AudioCue cue);
    void lowerOthers();
    void restoreOthers();

    // The pipeline of one take (DictationPipeline.cpp).
    void process(std::shared_ptr<Take> take, std::vector<float> samples);
    void transcribe(std::shared_ptr<Run> run);
    void polish(std::shared_ptr<Run> run);
    void polished(const std::shared_ptr<Run>& run, PolishResult result);
    void insert(std::shared_ptr<Run> run);
    void transcriptionFailed(const std::shared_ptr<Run>& run, const QString& error);
    void appendHistory(const QString& polished, const QString& raw, bool modelRan, double durationSec);
    void archive(const std::shared_ptr<Run>& run);

    // Empty when the text was taken, else why not.
    QString processInjected(const QString& raw);

    // Wraps a completion so that it does nothing once the coordinator is gone.
    template <class F> auto guarded(F f);

    DictationServices& services_;
    Clock& clock_;
    QPointer<AppState> state_;
    AppContext targetContext_ = AppContext::unknown();
    std::shared_ptr<Take> capturing_; // the take being captured
    std::shared_ptr<Take> heldTake_;  // the last cancelled take, once its samples arrived
    std::vector<float> heldSamples_;
    bool awaitingHeld_ = false;
    bool pendingUndo_ = false;
    quint64 cancelGeneration_ = 0; // which cancel the arriving samples belong to
    bool screenLocked_ = false;
    quint64 lockCount_ = 0;                // the screen locks so far; a take started before one is dropped
    std::vector<std::weak_ptr<Run>> runs_; // the takes on their way through the pipeline
    bool debugInjectInstalled_ = false;
    int injectedInFlight_ = 0;
    bool recorderWatched_ = false;
    bool othersLowered_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quorvel
