#include "LiveOnboarding.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"
#include "quorvel/core/speech/SpeechModelSpace.h"

using namespace Qt::StringLiterals;

namespace quorvel::live {
namespace {

using Kind = ModelDownloadManager::Phase::Kind;
using Stage = OnboardingEngine::DownloadProgress::Stage;

OnboardingEngine::DownloadProgress progressOf(const ModelDownloadManager& manager) {
    OnboardingEngine::DownloadProgress progress;
    progress.receivedBytes = double(manager.bytesDownloaded()) / mebibyte;
    // The manager counts an unknown total as one byte; passed on as such, every byte received would
    // read as the whole download. Unknown stays unknown.
    progress.totalBytes = manager.totalBytes() > 1 ? double(manager.totalBytes()) / mebibyte : 0;
    progress.fraction = manager.progress();
    switch (manager.phase().kind) {
    case Kind::preparing:
        progress.stage = Stage::preparing;
        break;
    case Kind::compiling:
        progress.stage = Stage::converting;
        break;
    default:
        progress.stage = Stage::downloading;
        break;
    }
    return progress;
}

// Before a download starts, as the downloader judges it.
std::optional<QString> diskShortfall(const Context& context) {
    const QString folder = context.parts.transcriber.bundleDir();
    return SpeechModelSpace::of(context.parts.transcriber.expectedBytes(),
                                folder + u'/' + SpeechModelDownloader::stagingName())
        .shortfall(context.parts.freeBytes(folder));
}

} // namespace

void startSpeechDownload(const std::shared_ptr<Context>& context, OnboardingEngine::ProgressCallback progress,
                         OnboardingEngine::ResultCallback completion) {
    ParakeetTranscriber& transcriber = context->parts.transcriber;
    ModelDownloadManager& manager = context->parts.speechDownloads;
    if (transcriber.isModelDownloaded()) {
        const double size = double(transcriber.expectedBytes()) / mebibyte;
        progress({size, size, Stage::downloading, 1.0});
        completion(OnboardingEngine::DownloadResult::success());
        return;
    }
    if (!manager.isDownloading()) {
        if (auto shortfall = diskShortfall(*context)) {
            completion(OnboardingEngine::DownloadResult::failure(*shortfall));
            return;
        }
    }
    context->speech.drop();
    // Only what happens from here on counts: the phase an earlier attempt ended in (failed, say) is
    // never read, so a retry is not reported failed from the old attempt's state.
    Subscriptions& speech = context->speech;
    speech.add(QObject::connect(&manager, &ModelDownloadManager::progressChanged, &context->anchor,
                                [&manager, progress] { progress(progressOf(manager)); }));
    speech.add(QObject::connect(
        &manager, &ModelDownloadManager::phaseChanged, &context->anchor, [&manager, &speech, completion] {
            const ModelDownloadManager::Phase phase = manager.phase();
            if (phase.kind != Kind::ready && phase.kind != Kind::failed) return;
            const auto done = completion; // this connection ends here
            speech.drop();
            done(phase.kind == Kind::ready ? OnboardingEngine::DownloadResult::success()
                                           : OnboardingEngine::DownloadResult::failure(phase.failure));
        }));
    manager.startDownload(); // ignored while a download runs: its reports arrive here all the same
    progress(progressOf(manager));
}

} // namespace quorvel::live
