/*
 * Builds the engine that onboarding calls, as a set of closures over one shared context made from
 * the given parts. Those that download, record or preview hold the context and so keep it alive;
 * the two that write settings hold only a pointer to the application state. Results go back
 * through the callbacks passed to each operation.
 */
#include "LiveOnboarding.h"
#include "quorvel/core/base/DiskSpace.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/state/AppState.h"

namespace quorvel {

OnboardingEngine liveOnboardingEngine(LiveOnboardingParts parts) {
    // Filled in before the parts move into the context, because the disk checks call it without
    // testing whether it is set.
    if (!parts.freeBytes) parts.freeBytes = DiskSpace::available;
    auto context = std::make_shared<live::Context>(std::move(parts));
    // A bare pointer does not prolong any lifetime: the state must still exist when the model
    // set-up or the pill choice is applied.
    AppState* state = &context->parts.state;

    OnboardingEngine engine;
    engine.startParakeetDownload = [context](OnboardingEngine::ProgressCallback progress,
                                             OnboardingEngine::ResultCallback completion) {
        live::startSpeechDownload(context, std::move(progress), std::move(completion));
    };
    engine.cancelParakeetDownload = [context] { context->parts.speechDownloads.cancel(); };
    engine.fetchManifest = [context](OnboardingEngine::ManifestCallback done) {
        live::fetchManifest(context, std::move(done));
    };
    engine.startTierDownloads = [context](const QStringList& tiers,
                                          OnboardingEngine::TierCallback onProgress) {
        live::startTierDownloads(context, tiers, std::move(onProgress));
    };
    engine.finishModelSetup = [state](const QString& tier) {
        state->actions().makePolishModelActive(tier);
        state->setPolishEnabled(true); // the setter writes the settings
    };
    engine.applyPillChoice = [state](bool shown) {
        state->actions().setPillVisibility(shown);
        // Hidden leaves the resting look as it was.
        if (shown) state->actions().setPillRestHidden(false);
    };
    engine.previewPill = [context](bool shown) {
        // The preview is optional; with none given the call does nothing.
        if (context->parts.previewPill) context->parts.previewPill(shown);
    };
    engine.startTryRecording = [context] { live::startTryRecording(context); };
    engine.stopTryRecording = [context](OnboardingEngine::OutcomeCallback outcome) {
        live::stopTryRecording(context, std::move(outcome));
    };
    return engine;
}

} // namespace quorvel
