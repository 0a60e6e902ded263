/*
 * Runs one try-out take through the dictation services: starting warms the recogniser and polisher
 * and opens the recorder, stopping hands the samples to transcription and the text to polish. A
 * successful take calls the outcome callback first with the raw text and then with the polished
 * one, a failed take with a message. The steps are asynchronous, so they are tied to the context's
 * anchor or lock a weak pointer before they touch the services again.
 */
#include "LiveOnboarding.h"
#include "quorvel/core/audio/AudioLevelProvider.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/base/FutureWatch.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/polish/Polisher.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/engine/LangID.h"

using namespace Qt::StringLiterals;

namespace quorvel::live {
namespace {

using TryOutcome = OnboardingEngine::TryOutcome;

// Shown for a take without samples; the next two stand for a recogniser error and for a
// transcription that ran but gave no text.
const QString nothingRecorded = u"Nothing recorded — hold the button while you speak."_s;
const QString transcriptionFailed = u"Transcription failed — try again."_s;
const QString nothingHeard = u"Didn't catch that — try again."_s;

// The reply captures the text and the callback but not the context, so it does not need the record
// to be there still.
void polish(Context& context, const QString& text, OnboardingEngine::OutcomeCallback outcome) {
    // Polished whatever the user's polish setting: the try-out shows what polish makes of the take.
    context.parts.road.polish().process(
        text, TextCategory::other, TextStyle::casual, CleanupLevel::light, true,
        QString::fromStdString(LangID::detect(text.toStdString())), {}, [text, outcome](PolishResult result) {
            qCInfo(lcDictation, "try-out: polished, %lld characters (%s)",
                   static_cast<long long>(result.text.size()), qPrintable(result.path));
            // An empty polish result falls back to the raw text, so the take still ends as
            // polished with something to show.
            outcome(TryOutcome::polished(result.text.isEmpty() ? text : result.text));
        });
}

} // namespace

void startTryRecording(const std::shared_ptr<Context>& context) {
    DictationServices& road = context->parts.road;
    road.levelMeter().start();
    // The result is ignored here: the stop warms the recogniser again and reports an error then,
    // when there is a take to fail.
    road.speech().warmUp([](std::optional<QString>) {});
    // Handed over before the warm-up below, so that the tier is warmed with the manifest just
    // loaded.
    road.polish().setManifest(TierManifest::load());
    road.polish().warmActiveTier({});
    // Both posted now, before anything waits: the stop of a quick tap, posted after them, reaches the
    // recorder only once the start has run, so the microphone never stays on after a take.
    AudioRecorder& recorder = road.recorder();
    QFuture<std::optional<RecorderError>> warmed = recorder.warmUp();
    // The watcher goes with the context's anchor, so the context itself is not held here.
    whenFinished(recorder.start(), &context->anchor,
                 [context = context.get(), warmed](QFuture<std::optional<RecorderError>> started) {
                     // A future that ended without a result counts as a failure too; otherwise a
                     // value in the optional is the error.
                     const bool failed = !started.resultCount() || started.result().has_value();
                     if (!failed) return;
                     // The warm-up ran first, so its error is preferred as the cause. Each result
                     // count is tested before the result is read, since a future without one has
                     // nothing to give.
                     const auto error = warmed.resultCount() && warmed.result() ? warmed.result()
                                        : started.resultCount()                 ? started.result()
                                                                                : std::nullopt;
                     qCWarning(lcDictation).noquote() << u"try-out: recording did not start (%1)"_s.arg(
                         error ? error->message() : QString());
                     context->parts.road.levelMeter().stop();
                 });
}

void stopTryRecording(const std::shared_ptr<Context>& context, OnboardingEngine::OutcomeCallback outcome) {
    DictationServices& road = context->parts.road;
    road.levelMeter().stop();
    // The recogniser's answers may come after the record is gone: they hold it weakly.
    const std::weak_ptr<Context> weak = context;
    whenFinished(road.recorder().stop(), &context->anchor, [weak, outcome](QFuture<RecordedTake> stopped) {
        // A stop that brought no result is treated like an empty take and reported as nothing
        // recorded.
        std::vector<float> samples =
            stopped.resultCount() ? stopped.takeResult().samples : std::vector<float>{};
        if (samples.empty()) return outcome(TryOutcome::failed(nothingRecorded));
        const auto context = weak.lock();
        if (!context) return;
        SpeechTranscriber& speech = context->parts.road.speech();
        // The samples travel inside the callback until the recogniser is ready; it is mutable so
        // that they can be moved on instead of copied.
        speech.warmUp([weak, outcome, samples = std::move(samples)](std::optional<QString> error) mutable {
            if (error) {
                qCWarning(lcDictation).noquote()
                    << u"try-out: the recogniser is not ready (%1)"_s.arg(*error);
                return outcome(TryOutcome::failed(transcriptionFailed));
            }
            const auto context = weak.lock();
            if (!context) return;
            // Counted before the move below, which gives the samples away; the log line needs the
            // number later.
            const qsizetype count = qsizetype(samples.size());
            context->parts.road.speech().transcribe(
                std::move(samples), [weak, outcome, count](SpeechTranscriber::Outcome result) {
                    if (result.error) {
                        qCWarning(lcDictation).noquote()
                            << u"try-out: transcription failed (%1)"_s.arg(*result.error);
                        return outcome(TryOutcome::failed(transcriptionFailed));
                    }
                    qCInfo(lcDictation, "try-out: %lld samples transcribed, %lld characters",
                           static_cast<long long>(count), static_cast<long long>(result.text.size()));
                    if (result.text.isEmpty()) return outcome(TryOutcome::failed(nothingHeard));
                    // The raw text goes out before polishing starts, so it can be shown meanwhile.
                    // If the context is gone by then, no polished outcome follows.
                    outcome(TryOutcome::transcribed(result.text));
                    if (const auto context = weak.lock()) polish(*context, result.text, outcome);
                });
        });
    });
}

} // namespace quorvel::live
