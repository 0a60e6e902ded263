/*
 * Loads a speech recognition model in the background and transcribes audio samples with it,
 * reporting back through callbacks. Public calls post steps to one executor thread, which owns the
 * warm-up, the models and the timers; slow work runs in thread pools whose jobs post their results
 * back as further steps. The values that other threads may read are kept in a Fields struct behind
 * a mutex, and callbacks are queued to the owner object's thread. A warm-up has to reach the ready
 * state before samples are accepted, and the destructor runs the shutdown sequence before the
 * members go.
 */
#include "quorvel/core/speech/ParakeetTranscriber.h"

#include "quorvel/asr/Recogniser.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/base/SerialWorker.h"
#include "quorvel/core/speech/SpeechModelInstaller.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

using namespace Qt::StringLiterals;

namespace quorvel {

namespace {

using Kind = ParakeetTranscriber::State::Kind;
using ErrorKind = ParakeetTranscriber::EngineError::Kind;

// The three progress texts double as keys: progressSnapshot() compares the stored status with them
// to find the stage, so they must stay different from one another and non-empty.
const QString preparingText = u"Preparing…"_s;
const QString downloadingText = u"Downloading…"_s;
const QString compilingText = u"Compiling…"_s;
const QString cancelledText = u"The speech model download was cancelled."_s;
const QString stoppedText = u"The transcription was stopped."_s;

// After the first failed attempt, and after the second.
constexpr std::array retryWaits{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
// The folder is measured on this beat, because the installer's own reports are not the sole source
// of progress.
constexpr std::chrono::milliseconds diskPollInterval{400};
// Bytes on disk do not make a loaded model, so a measurement alone may not show the load as
// complete; 1.0 is set when the model becomes ready.
constexpr double diskFractionCap = 0.99;

// Every file under the folder, hidden ones included (the download stages its files in a hidden
// folder); what cannot be read counts nothing.
qint64 folderBytes(const QString& folder) {
    // Symbolic links are left out, so that a link does not add the size of what it points to.
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink()) total += std::max<qint64>(0, info.size());
    }
    return total;
}

} // namespace

// The kinds that carry a detail put it after a fixed prefix; notReady ignores `text`, and
// cancelled falls back to the download wording when `text` is empty.
QString ParakeetTranscriber::EngineError::description() const {
    switch (kind) {
    case ErrorKind::modelLoadFailed:
        return u"Parakeet model load failed: "_s + text;
    case ErrorKind::modelDownloadFailed:
        return u"Parakeet model download failed: "_s + text;
    case ErrorKind::transcriptionFailed:
        return u"Parakeet transcription failed: "_s + text;
    case ErrorKind::notReady:
        return u"Parakeet not ready, call warmUp() first."_s;
    case ErrorKind::cancelled:
        return text.isEmpty() ? cancelledText : text;
    }
    // Reached for a value outside the enumerators, since the switch has no default.
    return text;
}

// The fields readers on other threads see, under `mutex`; only executor steps change them.
struct Fields {
    ParakeetTranscriber::State state;
    double loadProgress = 0;
    QString loadStatus;
    qint64 loadCompletedBytes = 0;
    qint64 loadTotalBytes = 0;
    int transcriptions = 0;
};

// Pool jobs and posted steps capture a plain pointer to this object, so it has to outlive them;
// close() sees to that by waiting for the pools and the executor.
struct ParakeetTranscriber::Impl {
    // The initialisers read `this->installer`, since the parameter of the same name has been moved
    // from by then. The floor of 1 keeps the division in recordMeasurement() away from zero.
    Impl(ParakeetTranscriber* owner, std::shared_ptr<SpeechModelInstaller> installer, QString folder)
        : owner(owner), installer(std::move(installer)), bundleDir(std::move(folder)),
          expectedBytes(std::max<qint64>(1, this->installer->expectedBytes())) {
        fetchPool.setMaxThreadCount(1); // one fetch of the folder at a time, also across warm-ups
        measurePool.setMaxThreadCount(1);
        // Two short transcriptions may run side by side on the shared recogniser, each with a
        // decoder state of its own.
        transcribePool.setMaxThreadCount(2);
        filePool.setMaxThreadCount(1); // files one at a time, in the order given
        // A QObject belongs to the thread that creates it, so the anchor is made in a step; made
        // here directly, it would bring the timer handlers to the constructing thread.
        executor.post([this] { anchor = new QObject; });
    }

    struct Caller {
        WarmUpDone done;
        CancellationToken token;
        std::unique_ptr<CancellationToken::Subscription> subscription;
    };

    // The warm-up under way: the caller that started it and those that wait for its outcome.
    struct WarmUp {
        // Steps that come back late carry this number and are dropped when it no longer matches
        // the current warm-up.
        quint64 id = 0;
        Caller starter;
        std::vector<Caller> waiters;
        // Separate from the callers' tokens: a waiter giving up must not stop the fetch, while the
        // starter giving up does.
        CancellationToken fetchToken; // what the fetch thread heeds
        std::unique_ptr<QTimer> retryTimer;
        std::unique_ptr<QTimer> diskPoll;
        // True while a folder measurement is queued or running for this warm-up.
        bool measuring = false;
        QString lastError;
    };

    ParakeetTranscriber* owner;
    std::shared_ptr<SpeechModelInstaller> installer;
    const QString bundleDir;
    // Initialised from `installer`, so it must stay declared after it.
    const qint64 expectedBytes;

    QObject* anchor = nullptr; // lives on the executor's thread: the timers' parent
    QThreadPool fetchPool, measurePool, transcribePool, filePool;

    mutable std::mutex mutex;
    Fields fields;

    // Executor-only.
    asr::Model model;
    std::shared_ptr<asr::Recogniser> recogniser;
    std::shared_ptr<asr::Recogniser> fileRecogniser; // made for the first file
    std::optional<WarmUp> warmUp;
    quint64 nextWarmUpId = 1;
    bool closing = false;

    // Declared last, so destroyed first: a step still queued (a late cancellation) runs while every
    // other member is alive.
    SerialWorker executor{u"speech-recogniser"_s, QThread::NormalPriority};

    // `change` runs with the mutex held and must not call read() or update(), as the mutex is not
    // recursive.
    template <class F> void update(F&& change) {
        std::lock_guard lock(mutex);
        change(fields);
    }
    // Hands out a copy, so a reader gets values from one moment and holds no lock while using
    // them.
    Fields read() const {
        std::lock_guard lock(mutex);
        return fields;
    }

    // Queued even when called on the owner's own thread, so a callback does not run inside the
    // call that caused it. Qt drops queued calls whose target object is destroyed, so callbacks
    // still pending then do not run.
    void deliver(std::function<void()> call) {
        QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
    }
    void deliver(const Caller& caller, std::optional<EngineError> error) {
        deliver([done = caller.done, error] { done(error); });
    }

    // ---- warm-up, on the executor

    void startWarmUp(WarmUpDone done, CancellationToken token) {
        if (closing) return;
        const Kind kind = read().state.kind;
        // An earlier warm-up succeeded: the caller hears success at once and nothing is loaded
        // again.
        if (kind == Kind::ready) {
            deliver([done] { done(std::nullopt); });
            return;
        }
        if (kind == Kind::loading && warmUp) {
            addWaiter(std::move(done), std::move(token));
            return;
        }
        // Reached when nothing has been loaded yet and also after a failure, so calling warm-up
        // again is the way to try anew.
        warmUp.emplace();
        WarmUp& w = *warmUp;
        w.id = nextWarmUpId++;
        // The id has to be set before subscribing, because the cancellation handler captures it.
        // Cancellation arrives as a later step, so it cannot break into this one.
        w.starter = subscribe(std::move(done), std::move(token), w.id, true);
        update([&](Fields& f) {
            f.state = {Kind::loading, {}};
            f.loadProgress = 0;
            f.loadStatus = preparingText;
            f.loadCompletedBytes = 0;
            f.loadTotalBytes = expectedBytes;
        });
        startDiskPoll(w);
        startAttempt(w.id, 1);
    }

    // A caller's cancellation reaches the executor as a step of its own. `id` names the warm-up it
    // belongs to; a waiter is found by its token.
    Caller subscribe(WarmUpDone done, CancellationToken token, quint64 id, bool starter) {
        Caller caller{std::move(done), token, nullptr};
        // The handler may run on whichever thread cancels, hence it does nothing but post. If the
        // warm-up ends before the posted step runs, the id check turns the step into a no-op.
        caller.subscription = token.onCancel([this, id, starter, token] {
            executor.post(
                [this, id, starter, token] { starter ? cancelWarmUp(id) : cancelWaiter(id, token); });
        });
        return caller;
    }

    void addWaiter(WarmUpDone done, CancellationToken token) {
        warmUp->waiters.push_back(subscribe(std::move(done), std::move(token), warmUp->id, false));
    }

    // Just this waiter leaves; the warm-up goes on for the others. When two waiters share a token,
    // each subscription posts its own step and each step removes the first match, so both are
    // told.
    void cancelWaiter(quint64 id, const CancellationToken& token) {
        if (!warmUp || warmUp->id != id) return;
        auto& waiters = warmUp->waiters;
        const auto it =
            std::find_if(waiters.begin(), waiters.end(), [&](const Caller& c) { return c.token == token; });
        if (it == waiters.end()) return;
        deliver(*it, EngineError{ErrorKind::cancelled, cancelledText});
        waiters.erase(it);
    }

    // Needs a current warm-up and does not check for one: it is called from startWarmUp() or from
    // the retry timer, which the warm-up owns and which dies with it.
    void startAttempt(quint64 id, int attempt) {
        // Copied on the executor, since the fetch thread must not touch `warmUp`.
        const CancellationToken token = warmUp->fetchToken;
        // The pool has one thread, so if a cancelled warm-up's install is still winding down, a
        // new attempt waits behind it instead of writing to the same folder at the same time.
        fetchPool.start([this, id, attempt, token] {
            auto progress = [this, id](double fraction, SpeechModelInstaller::Phase phase) {
                executor.post([this, id, fraction, phase] { recordProgress(id, fraction, phase); });
            };
            SpeechModelInstaller::Outcome fetched = installer->install(bundleDir, progress, token);
            asr::Model weights;
            std::shared_ptr<asr::Recogniser> loaded;
            QString error;
            if (fetched.error) {
                error = *fetched.error;
            } else if (!token.isCancelled()) {
                auto model = asr::loadModel(fetched.folder.toStdString(), asr::defaultLoadParams());
                if (model) {
                    weights = *model;
                    loaded = std::make_shared<asr::Recogniser>(weights);
                } else {
                    error =
                        u"The speech model could not be loaded: "_s + QString::fromStdString(model.error());
                }
            }
            // The result travels back as a step, so the model members are assigned on the executor
            // alone.
            executor.post([this, id, attempt, weights, loaded, error] {
                attemptEnded(id, attempt, weights, loaded, error);
            });
        });
    }

    void recordProgress(quint64 id, double fraction, SpeechModelInstaller::Phase phase) {
        if (!warmUp || warmUp->id != id) return;
        update([&](Fields& f) {
            // Progress does not go backwards within a warm-up: if the first attempt reached 0.6
            // and the second starts at 0.0, readers still see 0.6 until it is passed.
            f.loadProgress = std::max(f.loadProgress, std::clamp(fraction, 0.0, 1.0));
            switch (phase) {
            case SpeechModelInstaller::Phase::listing:
                f.loadStatus = preparingText;
                break;
            case SpeechModelInstaller::Phase::downloading:
                f.loadStatus = downloadingText;
                break;
            case SpeechModelInstaller::Phase::compiling:
                f.loadStatus = compilingText;
                break;
            }
        });
    }

    void attemptEnded(quint64 id, int attempt, asr::Model weights, std::shared_ptr<asr::Recogniser> loaded,
                      const QString& error) {
        // A warm-up that was cancelled has ended already; what its thread brought back is dropped.
        if (!warmUp || warmUp->id != id || closing) return;
        WarmUp& w = *warmUp;
        if (loaded) {
            // The model is kept beside the recogniser because the file recogniser is built from it
            // later.
            model = std::move(weights);
            recogniser = std::move(loaded);
            // All fields change under one lock, so a reader that sees ready also sees progress 1.0
            // and the full byte count.
            update([&](Fields& f) {
                f.loadProgress = 1.0;
                f.loadStatus.clear();
                f.loadCompletedBytes = expectedBytes;
                f.state = {Kind::ready, {}};
            });
            finish(std::nullopt, std::nullopt);
            return;
        }
        w.lastError = error;
        // The index below is valid as long as `attempts` is no more than one above the number of
        // waits. With three attempts, attempt 1 waits 1000 ms, attempt 2 waits 2000 ms, and
        // attempt 3 falls through to the failure.
        if (attempt < attempts) {
            w.retryTimer = std::make_unique<QTimer>();
            w.retryTimer->setSingleShot(true);
            w.retryTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
            // The anchor as context makes the handler run on the executor's thread, where
            // startAttempt() may use `warmUp`.
            QObject::connect(w.retryTimer.get(), &QTimer::timeout, anchor,
                             [this, id, attempt] { startAttempt(id, attempt + 1); });
            w.retryTimer->start(retryWaits[std::size_t(attempt - 1)]);
            return;
        }
        failWarmUp(error, EngineError{ErrorKind::modelDownloadFailed,
                                      u"Parakeet v3 could not be downloaded after 3 attempts: "_s + error});
    }

    // Runs when the starter cancels, and ends the warm-up for the waiters too. The fetch thread
    // may take a while to notice, but the callers are told right away.
    void cancelWarmUp(quint64 id) {
        if (!warmUp || warmUp->id != id) return;
        warmUp->fetchToken.cancel();
        failWarmUp(cancelledText, EngineError{ErrorKind::cancelled, cancelledText});
    }

    // The starter and the waiters hear different errors. If the starter cancels, it gets the
    // cancelled kind, while a waiter gets modelLoadFailed with the text that the download was
    // cancelled.
    void failWarmUp(const QString& stateText, const EngineError& starterError) {
        update([&](Fields& f) {
            f.state = State::failed(stateText);
            f.loadProgress = 0;
            f.loadStatus.clear();
            f.loadCompletedBytes = 0;
            f.loadTotalBytes = 0;
        });
        finish(starterError, EngineError{ErrorKind::modelLoadFailed, stateText});
    }

    // Ends the warm-up: its timers stop and every caller hears the outcome.
    void finish(std::optional<EngineError> starterError, std::optional<EngineError> waiterError) {
        // Moved out and reset first, so that `warmUp` is empty before the callers are told; the
        // subscriptions end when `w` goes out of scope.
        WarmUp w = std::move(*warmUp);
        warmUp.reset();
        w.retryTimer.reset();
        w.diskPoll.reset();
        deliver(w.starter, starterError);
        // A waiter's cancellation may still be queued behind this step and would then find no
        // warm-up. Checking the token here lets that waiter hear cancelled, even if the load
        // succeeded.
        for (const Caller& waiter : w.waiters)
            deliver(waiter, waiter.token.isCancelled() ? EngineError{ErrorKind::cancelled, cancelledText}
                                                       : waiterError);
    }

    void startDiskPoll(WarmUp& w) {
        w.diskPoll = std::make_unique<QTimer>();
        QObject::connect(w.diskPoll.get(), &QTimer::timeout, anchor, [this, id = w.id] { measure(id); });
        w.diskPoll->start(diskPollInterval);
        // Measured at once as well, so files left from an earlier run count without waiting for
        // the first tick.
        measure(w.id);
    }

    void measure(quint64 id) {
        // A tick is skipped while the previous measurement is unfinished; otherwise a slow disk
        // would pile up folder walks in the pool.
        if (!warmUp || warmUp->id != id || warmUp->measuring) return;
        warmUp->measuring = true;
        measurePool.start([this, id] {
            const qint64 bytes = folderBytes(bundleDir);
            executor.post([this, id, bytes] { recordMeasurement(id, bytes); });
        });
    }

    void recordMeasurement(quint64 id, qint64 bytes) {
        if (!warmUp || warmUp->id != id) return;
        warmUp->measuring = false;
        // The folder can hold staged and converted files together, so the count is cut at the
        // expected size. With 1000 bytes expected, 400 on disk give 400 and 0.4, while 1500 give
        // 1000 and 0.99.
        const qint64 counted = std::min(bytes, expectedBytes);
        update([&](Fields& f) {
            // The maximum keeps the count from falling when files are removed from the folder
            // during the install.
            f.loadCompletedBytes = std::max(f.loadCompletedBytes, counted);
            f.loadProgress =
                std::max(f.loadProgress, std::min(diskFractionCap, double(counted) / double(expectedBytes)));
        });
    }

    // ---- transcription

    void startTranscription(std::vector<float> samples, TranscribeDone done) {
        // During shutdown the request is dropped without calling `done`.
        if (closing) return;
        if (read().state.kind != Kind::ready || !recogniser) {
            deliver([done] { done({EngineError{ErrorKind::notReady, {}}, {}}); });
            return;
        }
        // Counted before the job is queued, so isTranscribing() is also true while it waits for a
        // free thread.
        update([](Fields& f) { ++f.transcriptions; });
        transcribePool.start(
            [this, model = recogniser, samples = std::move(samples), done = std::move(done)] {
                asr::DecoderState state(decoderLayers);
                const auto result = model->transcribe(samples, state);
                TranscriptionOutcome outcome;
                if (result)
                    outcome.text = QString::fromStdString(result->text).trimmed();
                else
                    outcome.error =
                        EngineError{ErrorKind::transcriptionFailed, QString::fromStdString(result.error())};
                // The count drops before the callback is queued, so isTranscribing() no longer
                // includes this job when `done` runs.
                executor.post([this, done, outcome] {
                    update([](Fields& f) { --f.transcriptions; });
                    deliver([done, outcome] { done(outcome); });
                });
            });
    }

    void startFileTranscription(std::vector<float> samples, std::function<void(double)> progress,
                                CancellationToken cancel, TranscribeDone done) {
        if (closing) return;
        if (read().state.kind != Kind::ready || !model) {
            deliver([done] { done({EngineError{ErrorKind::notReady, {}}, {}}); });
            return;
        }
        // Used by the file pool alone, whose single thread means one file at a time works with it;
        // short transcriptions go on with the other recogniser meanwhile.
        if (!fileRecogniser) fileRecogniser = std::make_shared<asr::Recogniser>(model);
        update([](Fields& f) { ++f.transcriptions; });
        filePool.start([this, recogniser = fileRecogniser, samples = std::move(samples),
                        progress = std::move(progress), cancel, done = std::move(done)]() mutable {
            TranscriptionOutcome outcome;
            // The file may have waited behind others, so a cancellation from that time is honoured
            // before any work starts.
            if (cancel.isCancelled()) {
                outcome.error = EngineError{ErrorKind::cancelled, stoppedText};
            } else {
                asr::DecoderState state(decoderLayers);
                // Called on the pool thread as the work advances. Progress is passed on to the
                // owner's thread, and returning false asks the recogniser to stop, which comes
                // back as the kTranscriptionStopped code and is reported as cancelled.
                const auto result = recogniser->transcribe(samples, state, [&](double fraction) {
                    if (progress) deliver([progress, fraction] { progress(fraction); });
                    return !cancel.isCancelled();
                });
                if (result)
                    outcome.text = QString::fromStdString(result->text).trimmed();
                else if (result.errorCode() == asr::kTranscriptionStopped)
                    outcome.error = EngineError{ErrorKind::cancelled, stoppedText};
                else
                    outcome.error =
                        EngineError{ErrorKind::transcriptionFailed, QString::fromStdString(result.error())};
            }
            // The samples go now: a long file's are hundreds of megabytes.
            std::vector<float>().swap(samples);
            executor.post([this, done, outcome] {
                update([](Fields& f) { --f.transcriptions; });
                deliver([done, outcome] { done(outcome); });
            });
        });
    }

    // ---- shutdown

    void close() {
        executor.post([this] {
            closing = true;
            if (warmUp) warmUp->fetchToken.cancel();
        });
        executor.waitForIdle();
        // The jobs use this object and post to its executor, so the pools are waited for before
        // the step below releases the models.
        fetchPool.waitForDone();
        measurePool.waitForDone();
        transcribePool.waitForDone();
        filePool.waitForDone();
        // The timers and the anchor live on the executor's thread and have to be destroyed there,
        // which is why this is a step too.
        executor.post([this] {
            warmUp.reset();
            recogniser.reset();
            fileRecogniser.reset();
            model.reset();
            delete anchor;
            anchor = nullptr;
        });
        // Without this wait the destructor could go on while the step above is still using the
        // members.
        executor.waitForIdle();
    }
};

QString ParakeetTranscriber::defaultBundleDir() {
    return ModelPaths::models() + u"/parakeet-tdt-0.6b-v3"_s;
}

ParakeetTranscriber::ParakeetTranscriber(std::shared_ptr<SpeechModelInstaller> installer, QString bundleDir,
                                         QObject* parent)
    : QObject(parent), impl_(std::make_shared<Impl>(this, std::move(installer), std::move(bundleDir))) {}

ParakeetTranscriber::~ParakeetTranscriber() {
    impl_->close();
}

const QString& ParakeetTranscriber::bundleDir() const {
    return impl_->bundleDir;
}

// Asks the installer on the calling thread without going through the executor, so it needs no
// warm-up.
bool ParakeetTranscriber::isModelDownloaded() const {
    return impl_->installer->isInstalled(impl_->bundleDir);
}

void ParakeetTranscriber::warmUp(WarmUpDone done, CancellationToken cancel) {
    impl_->executor.post([impl = impl_.get(), done = std::move(done), cancel]() mutable {
        impl->startWarmUp(std::move(done), std::move(cancel));
    });
}

void ParakeetTranscriber::transcribe(std::vector<float> samples, TranscribeDone done) {
    // Input that is too short, empty included, yields an empty text and no error, whether or not
    // the model is ready.
    if (samples.size() < std::size_t(minimumSamples)) {
        impl_->deliver([done = std::move(done)] { done({}); });
        return;
    }
    impl_->executor.post(
        [impl = impl_.get(), samples = std::move(samples), done = std::move(done)]() mutable {
            impl->startTranscription(std::move(samples), std::move(done));
        });
}

void ParakeetTranscriber::transcribeFile(std::vector<float> samples, std::function<void(double)> progress,
                                         CancellationToken cancel, TranscribeDone done) {
    if (samples.size() < std::size_t(minimumSamples)) {
        impl_->deliver([done = std::move(done)] { done({}); });
        return;
    }
    impl_->executor.post([impl = impl_.get(), samples = std::move(samples), progress = std::move(progress),
                          cancel = std::move(cancel), done = std::move(done)]() mutable {
        impl->startFileTranscription(std::move(samples), std::move(progress), std::move(cancel),
                                     std::move(done));
    });
}

ParakeetTranscriber::ProgressSnapshot ParakeetTranscriber::progressSnapshot() const {
    // One read for the whole snapshot, so progress, stage and byte counts belong together.
    const Fields f = impl_->read();
    ProgressSnapshot snapshot{f.loadProgress, std::nullopt, f.loadCompletedBytes, f.loadTotalBytes};
    // The status is empty before the first warm-up and after one has ended, and the stage then
    // stays unset.
    if (f.loadStatus == preparingText)
        snapshot.stage = ProgressSnapshot::Stage::preparing;
    else if (f.loadStatus == downloadingText)
        snapshot.stage = ProgressSnapshot::Stage::downloading;
    else if (f.loadStatus == compilingText)
        snapshot.stage = ProgressSnapshot::Stage::compiling;
    return snapshot;
}

// This and the getters below each take the lock anew, so two calls in a row may see different
// moments; progressSnapshot() gives the load values together.
ParakeetTranscriber::State ParakeetTranscriber::state() const {
    return impl_->read().state;
}
double ParakeetTranscriber::loadProgress() const {
    return impl_->read().loadProgress;
}
QString ParakeetTranscriber::loadStatus() const {
    return impl_->read().loadStatus;
}
qint64 ParakeetTranscriber::loadCompletedBytes() const {
    return impl_->read().loadCompletedBytes;
}
qint64 ParakeetTranscriber::loadTotalBytes() const {
    return impl_->read().loadTotalBytes;
}
bool ParakeetTranscriber::isTranscribing() const {
    return impl_->read().transcriptions > 0;
}
qint64 ParakeetTranscriber::expectedBytes() const {
    return impl_->expectedBytes;
}

} // namespace quorvel
