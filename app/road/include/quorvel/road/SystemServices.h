// The one object that creates the services of the dictation road and of polish on the real Linux
// backends (PulseAudio, the X11 or Wayland desktop, the session bus), keeps them for the life of the process
// and hands them out. Each service is created on first use and then kept, so that nothing heavy happens
// before something needs it and two users of a service share one instance. One container a process,
// created after the QGuiApplication and kept until the end. Main thread only.
#pragma once

#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/polish/PolishService.h"
#include "quorvel/core/speech/SpeechModelSource.h"
#include "quorvel/engine/QuorvelPipeline.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quorvel {

class AppState;
class AudioRecorder;
class DictationCoordinator;
class FileTranscription;
class HotkeyManager;
class LLMDownloadManager;
class DesktopIntegration;
class ModelDownloadManager;
class ParakeetTranscriber;
class Pasteboard;
class PermissionsMonitor;
class TextInsertionCoordinator;
class VocabStore;

namespace audio {
class PulseAudioFeedback;
class FfmpegFileLoader;
class PulseCaptureSource;
} // namespace audio
namespace dbus {
class DBusTextInjection;
} // namespace dbus

struct SystemServicesOptions {
    // A folder holding a speech model in the runtime's layout, loaded as it is; none means the data
    // folder's model, downloaded on first use.
    std::optional<QString> speechModelFolder;
    // Where the data folder's model is downloaded from; none: the build's own address and files.
    std::optional<SpeechModelSource> speechModelSource;
};

class SystemServices final : public QObject, public DictationServices {
    Q_OBJECT
public:
    // The state decides the desktop backend and the tier polish starts with; the vocabulary feeds the
    // text engine's pipeline. Both outlive the container.
    SystemServices(AppState& state, VocabStore& vocabulary, SystemServicesOptions options = {},
                   QObject* parent = nullptr);
    ~SystemServices() override;

    AudioRecorder& recorder() override;
    AudioLevelMeter& levelMeter() override;
    ParakeetTranscriber& transcriber();
    // The recogniser as the coordinator reaches it: `transcriber`, answering on the main thread.
    SpeechTranscriber& speech() override;
    // Shares `transcriber` with the coordinator.
    ModelDownloadManager& downloadManager();
    LLMDownloadManager& llmDownloads();
    HotkeyManager& hotkeys();
    TextInsertionCoordinator& inserter() override;
    PermissionsMonitor& permissions() { return permissions_; }
    // The text engine's pipeline with the user's vocabulary.
    const QuorvelPipeline& pipeline();
    // Builds the pipeline again from the vocabulary as it is now and hands it to the polish service;
    // after each change of the vocabulary.
    void refreshVocabulary();
    PolishService& polish() override;
    DictationCoordinator& dictation();
    // Audio and video files into the state's transcript list, with the container's recogniser.
    FileTranscription& fileTranscription();
    FrontmostApplication& frontmost() override;
    InjectedTextSource& injectedText() override;
    // The cues and the lowering of other playback on the sound server.
    AudioFeedback* audioFeedback() override;
    // For a quit that ends the process without the destructors: the other programs' playback a take
    // turned down is set back, the sound server waited for at most `limit`. False when it did not answer
    // in time; the next start then sets back what is left.
    bool restorePlaybackBeforeExit(std::chrono::milliseconds limit);
    Pasteboard& pasteboard();
    DesktopIntegration& desktop() { return *desktop_; }

    // The hotkeys from the stored key names; a name that does not parse gives the default key. Re-arms
    // an armed manager (ending a take in progress).
    void applyHotkeyConfig(const QString& pushToTalk, const QString& lockKey, bool lockEnabled);
    // Once: the recorder feeds the level meter, playback an earlier run left lowered is set back, and
    // the hotkeys are armed. Later calls do nothing.
    void bootstrap();
    // The models already on this computer are loaded in the background, so that the first take is as
    // quick as the next: the speech model when it is installed, the active tier's when polish is on and
    // the tier is deployed. Nothing is downloaded.
    void warmInstalledModels();

    // The tier the polish service starts with: the tier the application state marks active, else
    // "flash".
    QString initialActiveTier() const;

private:
    class Speech;

    AppState& state_;
    VocabStore& vocabulary_;
    const SystemServicesOptions options_;
    std::shared_ptr<audio::PulseCaptureSource> microphone_;
    std::unique_ptr<DesktopIntegration> desktop_;
    PermissionsMonitor& permissions_;
    std::shared_ptr<AudioLevelMeter> levelMeter_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::shared_ptr<ParakeetTranscriber> transcriber_;
    std::unique_ptr<Speech> speech_;
    std::unique_ptr<ModelDownloadManager> downloadManager_;
    std::unique_ptr<HotkeyManager> hotkeys_;
    std::unique_ptr<TextInsertionCoordinator> inserter_;
    std::optional<QuorvelPipeline> pipeline_;
    std::unique_ptr<PolishService> polish_;
    std::unique_ptr<dbus::DBusTextInjection> injectedText_;
    std::unique_ptr<audio::PulseAudioFeedback> audioFeedback_; // outlives the coordinator, which sets back
    std::unique_ptr<audio::FfmpegFileLoader> fileLoader_;
    std::unique_ptr<FileTranscription> fileTranscription_;
    std::unique_ptr<DictationCoordinator> dictation_; // last: goes first, before what it reaches
    bool didSetupRecorder_ = false;
};

} // namespace quorvel
