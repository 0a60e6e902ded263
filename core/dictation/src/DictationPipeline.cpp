// The pipeline of one take: transcription, polish, insertion, the history entry and the archive record.
// Each step waits for its service without blocking the main thread; the log names sizes, times and
// parameters, never what was said.
#include "DictationTake.h"
#include "quorvel/core/audio/AudioFeedback.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/base/UserCharacters.h"
#include "quorvel/core/dictation/DictationServices.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/core/speech/SpeechTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/engine/LangID.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Divides a sample count to give seconds: 40000 samples make 2.5 s. The result sets the polish
// deadline and is stored in the history entry and the archive record.
constexpr double sampleRate = 16000.0;

// Cuts the fraction off rather than rounding, so 12.9 is logged as 12. Only the log uses it; the
// record keeps the full double.
qint64 wholeMs(double ms) {
    return static_cast<qint64>(ms);
}

} // namespace

using dictation::elapsedMs;
using dictation::flagText;
using dictation::rawText;

// The take must not be null, as it is read at once. An empty take ends as failed without a toast,
// before a run exists or the speech service is touched.
void DictationCoordinator::process(std::shared_ptr<Take> take, std::vector<float> samples) {
    if (dropForLock(*take)) return;
    if (samples.empty()) {
        qCInfo(lcDictation).noquote() << u"pipeline: empty take (0 samples) -> failed"_s;
        return endTake(*take, DictationStage::failed);
    }
    auto run = std::make_shared<Run>();
    // From here the take is reached only through the run, since the parameter has been moved from.
    // The duration below is worked out before the samples are moved, because the moved vector no
    // longer tells their count.
    run->take = std::move(take);
    run->durationSec = static_cast<double>(samples.size()) / sampleRate;
    run->samples = std::move(samples);
    qCInfo(lcDictation).noquote() << QString::asprintf("pipeline: transcribing %lld samples (%.1fs)",
                                                       static_cast<long long>(run->samples.size()),
                                                       run->durationSec);
    // The list holds weak references, so it keeps no run or its audio alive; the pending callbacks
    // do that through their shared pointers. Ended runs are cleared out here, which stops the list
    // from growing with each take.
    std::erase_if(runs_, [](const std::weak_ptr<Run>& other) { return other.expired(); });
    runs_.push_back(run);
    report(run->take->id, DictationStage::transcribing);
    // The model may still be loading from the start of the take; the transcription waits for it.
    services_.speech().warmUp(guarded([this, run](std::optional<QString> error) {
        // The screen may have locked during the wait, so this check is repeated at the start of
        // each later step, before the take is reported on or its text goes further.
        if (dropForLock(*run->take)) return;
        if (error) return transcriptionFailed(run, *error);
        transcribe(run);
    }));
}

void DictationCoordinator::transcribe(std::shared_ptr<Run> run) {
    // Shared with the callback, which runs after this function may have returned. It starts once
    // the warm-up has answered, so transcribeMs leaves out the wait for the model.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    services_.speech().transcribe(
        run->samples, guarded([this, run, timer](SpeechTranscriber::Outcome outcome) {
            run->transcribeMs = elapsedMs(*timer);
            if (dropForLock(*run->take)) return;
            if (outcome.error) return transcriptionFailed(run, *outcome.error);
            // No error but no text either, as silence may give: the take fails without a toast,
            // and nothing is polished, inserted or stored. Past this point the raw transcript is
            // never empty, which the fallback in polished() relies on.
            if (outcome.text.isEmpty()) {
                qCInfo(lcDictation).noquote() << u"pipeline: empty transcript -> failed"_s;
                return endTake(*run->take, DictationStage::failed);
            }
            run->raw = std::move(outcome.text);
            qCInfo(lcDictation).noquote() << QString::asprintf(
                "pipeline: transcribed %d chars in %lldms", UserCharacters::count(run->raw),
                static_cast<long long>(wholeMs(run->transcribeMs)));
            polish(run);
        }));
}

// Both a failed warm-up and a failed transcription end here. The take gets a toast and the failed
// stage, and leaves neither a history entry nor an archive record.
void DictationCoordinator::transcriptionFailed(const std::shared_ptr<Run>& run, const QString& error) {
    qCCritical(lcDictation).noquote() << u"pipeline: transcription threw: %1"_s.arg(error);
    toast(u"Transcription failed"_s);
    endTake(*run->take, DictationStage::failed);
}

void DictationCoordinator::polish(std::shared_ptr<Run> run) {
    Polisher& polisher = services_.polish();
    run->params = resolvePipelineParams(run->take->context);
    // Without an app state polish counts as enabled. The value is passed to the polisher, which is
    // called either way, and is kept in the run for the archive.
    run->polishEnabled = !state_ || state_->polishEnabled();
    // Detected from the transcript itself, so it can differ from one take to the next whatever
    // language is set in the app.
    run->language = QString::fromStdString(LangID::detect(run->raw.toStdString()));
    const QString tier = polisher.activeTier();
    qCInfo(lcDictation).noquote() << u"pipeline: polish begin tier=%1 cat=%2 style=%3 cleanup=%4 lang=%5"_s
                                         .arg(tier, rawText(rawValue(run->params.category)),
                                              rawText(rawValue(run->params.style)),
                                              rawText(rawValue(run->params.cleanup)), run->language);

    // Started before the deadline is armed, because the timeout callback reads this timer to
    // report how long the polish was given.
    run->polishTimer.start();
    // A model that never answers must not keep the take from the user: at the deadline the take goes
    // on with its transcript, and the answer, should it still come, is dropped.
    // The run owns the timer, so the timer holds the run only weakly.
    std::weak_ptr<Run> weakRun = run;
    run->polishDeadline = clock_.startTimer(
        polishDeadline(run->durationSec), guarded([this, weakRun, tier] {
            const auto run = weakRun.lock();
            if (!run) return;
            const double ms = elapsedMs(run->polishTimer);
            qCCritical(lcDictation).noquote()
                << u"pipeline: polish timed out after %1ms -> transcript"_s.arg(wholeMs(ms));
            // The timeout is shaped like an ordinary answer that carries the raw transcript, so
            // insertion, history and archive need no separate route. Its path "timedOut" is what
            // tells it apart in the log and the record.
            polished(run, PolishResult{run->raw, false, u"timedOut"_s, tier, false, 0, ms});
        }));
    const TakeId id = run->take->id;
    polisher.process(run->raw, run->params.category, run->params.style, run->params.cleanup,
                     run->polishEnabled, run->language, guarded([this, run, id](PolishStage stage) {
                         // A stage report that comes after the deadline has settled the polish is
                         // ignored; otherwise a take already being inserted, or ended, would be
                         // shown as warming or polishing again.
                         if (run->polishSettled || dropForLock(*run->take)) return;
                         if (stage == PolishStage::warming) report(id, DictationStage::warming);
                         if (stage == PolishStage::polishing) report(id, DictationStage::polishing);
                     }),
                     guarded([this, run](PolishResult result) {
                         // After a timeout the transcript is already on its way to the target, so
                         // taking this answer too would insert the text of one take twice.
                         if (run->polishSettled) {
                             qCInfo(lcDictation).noquote()
                                 << u"pipeline: late polish result dropped path=%1"_s.arg(result.path);
                             return;
                         }
                         polished(run, std::move(result));
                     }));
}

// The polisher's answer and the deadline both arrive here, and the flag set first makes the later
// answer fall away. The deadline callback does not test that flag: when the answer wins, releasing
// the handle below is what ends the wait.
void DictationCoordinator::polished(const std::shared_ptr<Run>& run, PolishResult result) {
    run->polishSettled = true;
    run->polishDeadline.reset();
    qCInfo(lcDictation).noquote() << QString::asprintf(
        "pipeline: polish end path=%s modelRan=%s loadMs=%lld genMs=%lld", qUtf8Printable(result.path),
        flagText(result.modelRan), static_cast<long long>(wholeMs(result.loadMs)),
        static_cast<long long>(wholeMs(result.generateMs)));
    // An empty answer falls back to the transcript: with raw "see you at nine" and an empty
    // result, "see you at nine" is inserted. This has to come before the move on the next line,
    // which takes the text out of the result.
    run->finalText = result.text.isEmpty() ? run->raw : result.text;
    run->result = std::move(result);
    if (dropForLock(*run->take)) return;
    insert(run);
}

void DictationCoordinator::insert(std::shared_ptr<Run> run) {
    // Without an app state the text is pasted.
    const InsertMethod method = state_ ? state_->insertMethod() : InsertMethod::paste;
    const AppContext& context = run->take->context;
    qCInfo(lcDictation).noquote() << u"pipeline: inserting %1 chars into %2"_s
                                         .arg(UserCharacters::count(run->finalText))
                                         .arg(context.appName);
    // The run keeps only a weak reference to the insertion, so holding the run does not prolong
    // the task.
    run->insertion = services_.inserter().insertOrCopy(
        run->finalText, method, context, guarded([this, run](InsertionResult result, bool copied) {
            // Stopped by the screen locking: what was typed until then stays, nothing is kept.
            if (dropForLock(*run->take)) return;
            const QString appName = run->take->context.appName;
            if (result.error) {
                const QString why = TextInsertionErrors::description(*result.error);
                if (copied) {
                    qCCritical(lcDictation).noquote()
                        << u"pipeline: insert failed (%1) -> clipboard fallback"_s.arg(why);
                    toast(u"Copied, couldn't paste into "_s + appName);
                } else {
                    // A password field: what was said for it stays off the clipboard, which every
                    // program can read.
                    qCCritical(lcDictation).noquote()
                        << u"pipeline: insert failed (%1) -> not copied"_s.arg(why);
                    toast(why);
                }
            }
            // An insertion without error is delivered, and so is a failed one whose text was
            // copied. Only an error with nothing copied ends the take as failed.
            const bool delivered = !result.error || copied;
            if (delivered) qCInfo(lcDictation).noquote() << u"pipeline: done"_s;
            // The pop says the text is where the user wanted it; a copy on the clipboard is not.
            if (!result.error) cue(AudioCue::insert);
            // The end is reported before anything is stored, so the stage does not wait for the
            // history or the archive.
            endTake(*run->take, delivered ? DictationStage::done : DictationStage::failed);
            // What was said for a password field is a secret: neither its text nor its audio is kept.
            if (result.error == TextInsertionError::sensitiveField) return;
            // Reached after other insertion errors too, even when nothing was copied, so the text
            // can still be found in the history.
            appendHistory(run->finalText, run->raw, run->result.modelRan, run->durationSec);
            archive(run);
        }));
}

void DictationCoordinator::appendHistory(const QString& polished, const QString& raw, bool modelRan,
                                         double durationSec) {
    if (!state_) return;
    DictationEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = clock_.now();
    entry.durationSec = durationSec;
    entry.polished = polished;
    entry.raw = raw;
    // True whenever the model did not run, which includes a polish that timed out.
    entry.isRawBorn = !modelRan;
    entry.wordCountStored = DictationEntry::creationWordCount(polished);
    state_->sessions().add(std::move(entry));
    // Counts the characters of the final text, not of the transcript: a polish that shortens the
    // text also lowers the number saved.
    state_->sessions().addKeystrokesSaved(UserCharacters::count(polished));
}

// Runs last in the take because it gives the audio away. The timestamp is the moment of archiving,
// not the start of the take.
void DictationCoordinator::archive(const std::shared_ptr<Run>& run) {
    if (!state_) return;
    DictationRecord record =
        dictation::takeRecord(clock_.now(), run->take->context, run->params, run->polishEnabled,
                              state_->activeStyleOverride().has_value(), run->language, run->result);
    record.durationSec = run->durationSec;
    record.transcribeMs = run->transcribeMs;
    record.raw = run->raw;
    record.polished = run->finalText;
    // The samples are moved out, so the run has no audio after this call. The saving switch and
    // the retention are read now, so a change made during the take already counts.
    state_->recordings().record(std::move(record), std::move(run->samples), state_->saveRecordings(),
                                state_->recordingRetention());
}

// Works from its arguments alone and reads neither the coordinator nor the app state. Duration,
// transcription time and both texts stay at their defaults until the caller sets them.
DictationRecord dictation::takeRecord(const QDateTime& timestamp, const AppContext& context,
                                      const PipelineParams& params, bool polishEnabled,
                                      bool modeOverrideActive, const QString& language,
                                      const PolishResult& result) {
    DictationRecord record;
    record.timestamp = timestamp;
    record.appBundleID = context.bundleID;
    record.appName = context.appName;
    record.windowTitle = context.windowTitle;
    // The mode is the text category, while modeOverrideActive, as archive() passes it, tells
    // whether a style override was set.
    record.mode = rawText(rawValue(params.category));
    record.style = rawText(rawValue(params.style));
    record.cleanup = rawText(rawValue(params.cleanup));
    record.polishEnabled = polishEnabled;
    record.modeOverrideActive = modeOverrideActive;
    record.detectedLanguage = language;
    record.modelRan = result.modelRan;
    record.polishPath = result.path;
    record.tier = result.tier;
    record.loadWasCold = result.loadWasCold;
    record.loadMs = result.loadMs;
    record.generateMs = result.generateMs;
    return record;
}

} // namespace quorvel
