/*
 * Builds the dictation services on demand and wires them to one another. Most accessors follow one
 * pattern: an empty member is filled on the first call, and later calls return the same object.
 * Building one service pulls in those it depends on, so asking for polish also builds the
 * pipeline. The constructor makes only the microphone source, the desktop and the permissions
 * monitor, and passes later screen lock changes on to whichever of the hotkeys and the coordinator
 * exist by then. An inner adapter turns the recogniser's error objects into the plain text the
 * coordinator takes.
 */
#include "quorvel/road/SystemServices.h"

#include "LocalSpeechModel.h"
#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/dictation/FileTranscription.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/polish/PolishService.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/VocabStore.h"
#include "quorvel/platform/audio/BackgroundAccessCheck.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"
#include "quorvel/platform/audio/PulseAudioFeedback.h"
#include "quorvel/platform/audio/PulseCaptureSource.h"
#include "quorvel/platform/dbus/DBusTextInjection.h"
#include "quorvel/platform/session/DesktopSession.h"

using namespace Qt::StringLiterals;

namespace quorvel {

// The recogniser's own completions, in the form the coordinator takes them.
class SystemServices::Speech final : public SpeechTranscriber {
public:
    explicit Speech(ParakeetTranscriber& transcriber) : transcriber_(transcriber) {}

    // `done` is called without a test for emptiness, so a caller with no interest in the result
    // must still pass a callable. A success arrives as nullopt, a failure as the error's
    // description.
    void warmUp(std::function<void(std::optional<QString>)> done) override {
        transcriber_.warmUp([done = std::move(done)](std::optional<ParakeetTranscriber::EngineError> error) {
            done(error ? std::optional(error->description()) : std::nullopt);
        });
    }
    void transcribe(std::vector<float> samples, std::function<void(Outcome)> done) override {
        transcriber_.transcribe(
            std::move(samples), [done = std::move(done)](ParakeetTranscriber::TranscriptionOutcome outcome) {
                done({outcome.error ? std::optional(outcome.error->description()) : std::nullopt,
                      std::move(outcome.text)});
            });
    }

    // The order of the checks decides the answer. A model already on disk gives the default status
    // even while it is being loaded into memory; only without one does loading count as
    // downloading. A load 40% through then gives kind downloading with fraction 0.4.
    SpeechModelStatus modelStatus() const override {
        using Kind = SpeechModelStatus::Kind;
        if (transcriber_.isModelDownloaded()) return {};
        const ParakeetTranscriber::State state = transcriber_.state();
        if (state.kind == ParakeetTranscriber::State::Kind::loading)
            return {Kind::downloading, transcriber_.progressSnapshot().fraction, {}};
        if (state.kind == ParakeetTranscriber::State::Kind::failed) return {Kind::failed, 0, state.failure};
        return {Kind::missing, 0, {}};
    }

private:
    // Not owned: the container declares its recogniser before this adapter, so the adapter is
    // destroyed first.
    ParakeetTranscriber& transcriber_;
};

namespace {

// The probe is set before the shared monitor is fetched. It belongs to the desktop, so `desktop_`
// must stay declared before `permissions_`: members are initialised in declaration order, whatever
// order the constructor lists.
PermissionsMonitor& sharedMonitor(PermissionProbe& probe) {
    PermissionsMonitor::setSharedProbe(&probe);
    return PermissionsMonitor::shared();
}

} // namespace

SystemServices::SystemServices(AppState& state, VocabStore& vocabulary, SystemServicesOptions options,
                               QObject* parent)
    : QObject(parent), state_(state), vocabulary_(vocabulary), options_(std::move(options)),
      microphone_(std::make_shared<audio::PulseCaptureSource>()),
      // The permission probe asks a capture source of its own, which may wait on a slow sound server
      // without holding up a take; the monitor polls it on the UI thread, so the check runs in the
      // background and the poll takes its last answer.
      desktop_(session::createDesktopIntegration(
          state.desktopBackend(),
          [check = std::make_shared<audio::BackgroundAccessCheck>(
               std::make_shared<audio::PulseCaptureSource>())] { return check->current(); })),
      permissions_(sharedMonitor(desktop_->permissions())) {
    // While the screen is locked the keys are the locker's: they start nothing, and a take under way is
    // dropped before anything of it is typed or kept.
    connect(&desktop_->screenLock(), &ScreenLock::lockedChanged, this, [this](bool locked) {
        // Only services that already exist are told, so a lock change creates nothing. One created
        // later reads the current lock state in its accessor; both halves are needed, or a service
        // first used behind a locked screen would take it for unlocked.
        if (hotkeys_) hotkeys_->setScreenLocked(locked);
        if (dictation_) dictation_->setScreenLocked(locked);
    });
}

// Defined here because the header only forward-declares most of the owned types, and unique_ptr
// needs them complete to delete them.
SystemServices::~SystemServices() = default;

AudioRecorder& SystemServices::recorder() {
    if (!recorder_) recorder_ = std::make_unique<AudioRecorder>(microphone_);
    return *recorder_;
}

AudioLevelMeter& SystemServices::levelMeter() {
    if (!levelMeter_) levelMeter_ = std::make_shared<AudioLevelMeter>();
    return *levelMeter_;
}

ParakeetTranscriber& SystemServices::transcriber() {
    if (!transcriber_) {
        // A named folder wins: `speechModelSource` is then not looked at. Without a folder, the
        // downloader uses the given source or, failing that, the built-in one.
        transcriber_ = options_.speechModelFolder
                           ? std::make_shared<ParakeetTranscriber>(std::make_shared<LocalSpeechModel>(),
                                                                   *options_.speechModelFolder)
                           : std::make_shared<ParakeetTranscriber>(std::make_shared<SpeechModelDownloader>(
                                 options_.speechModelSource.value_or(SpeechModelSource::builtIn())));
    }
    return *transcriber_;
}

SpeechTranscriber& SystemServices::speech() {
    if (!speech_) speech_ = std::make_unique<Speech>(transcriber());
    return *speech_;
}

ModelDownloadManager& SystemServices::downloadManager() {
    if (!downloadManager_) {
        // Called for its effect: it fills `transcriber_`, which would otherwise be passed on as a
        // null pointer.
        transcriber();
        downloadManager_ = std::make_unique<ModelDownloadManager>(transcriber_);
    }
    return *downloadManager_;
}

LLMDownloadManager& SystemServices::llmDownloads() {
    return LLMDownloadManager::shared();
}

HotkeyManager& SystemServices::hotkeys() {
    if (!hotkeys_) {
        hotkeys_ = std::make_unique<HotkeyManager>(desktop_->keySource(), desktop_->permissions());
        hotkeys_->setScreenLocked(desktop_->screenLock().isLocked());
    }
    return *hotkeys_;
}

Pasteboard& SystemServices::pasteboard() {
    return desktop_->pasteboard();
}

TextInsertionCoordinator& SystemServices::inserter() {
    if (!inserter_) {
        inserter_ = std::make_unique<TextInsertionCoordinator>(InsertionServices{
            desktop_->keys(), desktop_->focus(), pasteboard(), desktop_->frontmost(), Clock::system()});
    }
    return *inserter_;
}

const QuorvelPipeline& SystemServices::pipeline() {
    // The words are copied once, so a later edit of the vocabulary does not show here until
    // `refreshVocabulary` runs.
    if (!pipeline_) {
        std::vector<std::string> words;
        for (const VocabRow& row : vocabulary_.rows())
            words.push_back(row.word.toStdString());
        pipeline_.emplace(std::move(words));
    }
    return *pipeline_;
}

void SystemServices::refreshVocabulary() {
    pipeline_.reset();
    pipeline();
    // A polish service that does not exist yet needs no update: its first use starts from the
    // pipeline just rebuilt.
    if (polish_) polish_->setSandwich(ServingSandwich(*pipeline_));
}

PolishService& SystemServices::polish() {
    // The active tier is read only at this moment, as the starting value.
    if (!polish_) polish_ = std::make_unique<PolishService>(pipeline(), initialActiveTier());
    return *polish_;
}

DictationCoordinator& SystemServices::dictation() {
    if (!dictation_) {
        dictation_ = std::make_unique<DictationCoordinator>(*this);
        dictation_->setScreenLocked(desktop_->screenLock().isLocked());
    }
    return *dictation_;
}

FileTranscription& SystemServices::fileTranscription() {
    if (!fileTranscription_) {
        // The loader comes first because the transcription is built on a reference to it.
        fileLoader_ = std::make_unique<audio::FfmpegFileLoader>();
        fileTranscription_ = std::make_unique<FileTranscription>(state_, *fileLoader_, transcriber());
    }
    return *fileTranscription_;
}

FrontmostApplication& SystemServices::frontmost() {
    return desktop_->frontmost();
}

InjectedTextSource& SystemServices::injectedText() {
    if (!injectedText_) injectedText_ = std::make_unique<dbus::DBusTextInjection>();
    return *injectedText_;
}

AudioFeedback* SystemServices::audioFeedback() {
    if (!audioFeedback_) audioFeedback_ = std::make_unique<audio::PulseAudioFeedback>();
    return audioFeedback_.get();
}

bool SystemServices::restorePlaybackBeforeExit(std::chrono::milliseconds limit) {
    // With no feedback object, this container has lowered nothing, so the answer is true at once
    // and none is created just to quit.
    return !audioFeedback_ || audioFeedback_->restoreOthersWithin(limit);
}

void SystemServices::applyHotkeyConfig(const QString& pushToTalk, const QString& lockKey, bool lockEnabled) {
    HotkeyManager& manager = hotkeys();
    // Each key falls back by itself: a lock key name that does not parse leaves the chosen
    // push-to-talk key in place.
    manager.setPushToTalk(KeySpec::parse(pushToTalk).value_or(HotkeyDefaults::pushToTalk));
    manager.setLockKey(KeySpec::parse(lockKey).value_or(HotkeyDefaults::lockKey));
    manager.setLockEnabled(lockEnabled);
}

void SystemServices::bootstrap() {
    if (!didSetupRecorder_) {
        didSetupRecorder_ = true;
        // Fills `levelMeter_` before the next line shares it with the recorder, which would
        // otherwise get a null sink.
        levelMeter();
        recorder().setLevelSink(levelMeter_);
        audioFeedback();
    }
    // Armed last, so that the first key press finds the recorder already feeding the meter.
    hotkeys().install();
}

void SystemServices::warmInstalledModels() {
    // The check keeps a missing model from being asked for here. The callback does nothing, so a
    // failed warm-up is not reported from this call.
    if (transcriber().isModelDownloaded()) speech().warmUp([](std::optional<QString>) {});
    if (state_.polishEnabled()) polish().warmActiveTier({});
}

QString SystemServices::initialActiveTier() const {
    return state_.activeTierID().value_or(u"flash"_s);
}

} // namespace quorvel
