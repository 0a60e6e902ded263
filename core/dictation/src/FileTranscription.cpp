/*
 * Transcribes audio files one at a time, in the order they were asked for. Each request gets an
 * item in the transcript store and a queued job; the job at the front is taken through model
 * warm-up, decoding and recognition, each step started by the callback of the one before. The
 * running job is the state these steps share, and it is cleared exactly where the next job is
 * started. Deleting the store item is how a job is cancelled, so the steps look the item up again
 * before they go on.
 */
#include "quorvel/core/dictation/FileTranscription.h"

#include "quorvel/core/audio/AudioFileLoader.h"
#include "quorvel/core/base/CancellationToken.h"
#include "quorvel/core/base/Logging.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/state/AppState.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

constexpr double sampleRate = 16000.0;

const QString startedText = u"Transcribing, all on this computer"_s;
const QString doneText = u"Transcribed"_s;
const QString failedText = u"Couldn't transcribe that file"_s;

// What the toast says after the failure text: the decoder's own reason where it gives one.
QString reasonOf(const AudioFileLoaderError& error) {
    // A failed conversion gets the general wording even when the decoder added a detail; so does
    // any other error without one.
    if (error.kind == AudioFileLoaderError::Kind::convertFailed || error.detail.isEmpty())
        return u"its sound couldn't be converted"_s;
    return error.detail;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

// What one job needs between its callbacks. It lives from startNext() until complete() or
// finish(), and its clock starts on construction, so the logged times include the wait for the
// model.
struct FileTranscription::Running {
    explicit Running(Job job) : job(std::move(job)) { clock.start(); }

    Job job;
    double progress = 0;
    // Kept because the audio itself is moved into the transcriber, while complete() still needs
    // the length.
    std::size_t samples = 0;
    CancellationToken cancel;
    // Deleted later: it may be the sender of the signal being handled.
    std::unique_ptr<QFutureWatcher<AudioFileLoad>, DeleteLater> decoding;
    QElapsedTimer clock;
};

FileTranscription::FileTranscription(AppState& state, AudioFileLoader& loader,
                                     ParakeetTranscriber& transcriber, QObject* parent)
    : QObject(parent), state_(state), loader_(loader), transcriber_(transcriber) {
    connect(&state_.transcripts(), &TranscriptStore::itemsChanged, this, &FileTranscription::itemsChanged);
}

// Only asks the work to stop and does not wait for it. Callbacks that arrive later find their
// QPointer empty and return.
FileTranscription::~FileTranscription() {
    if (running_) {
        running_->cancel.cancel();
        if (running_->decoding) running_->decoding->cancel();
    }
}

// Counts the running job as well: two waiting and one running give 3.
std::size_t FileTranscription::pending() const {
    return queue_.size() + (running_ ? 1 : 0);
}

bool FileTranscription::exists(const QUuid& id) const {
    const auto& items = state_.transcripts().items();
    return std::any_of(items.begin(), items.end(), [&](const TranscriptItem& item) { return item.id == id; });
}

void FileTranscription::transcribe(const std::optional<QUrl>& file) {
    if (!file) return;
    const QUuid id = state_.transcripts().begin(file->fileName(), 0, state_.language());
    // A null id means the store made no item, so nothing is queued and only the toast tells of it.
    if (id.isNull()) {
        state_.showToast(failedText);
        return;
    }
    state_.showToast(startedText);
    queue_.push_back({id, *file});
    if (!running_) startNext();
}

void FileTranscription::startNext() {
    // Goes round again only past deleted items or when the job just started has already ended; a
    // job in running_ stops the loop, which keeps the work to one file at a time.
    while (!running_ && !queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        if (!exists(job.id)) continue; // deleted while it waited
        running_ = std::make_unique<Running>(std::move(job));
        qCInfo(lcDictation).noquote()
            << u"file: %1 started (%2 queued)"_s.arg(running_->job.id.toString(QUuid::WithoutBraces))
                   .arg(queue_.size());
        // The warm-up fetches and loads the model when needed; a load under way is shared.
        transcriber_.warmUp([self = QPointer(this)](std::optional<ParakeetTranscriber::EngineError> error) {
            if (!self || !self->running_) return;
            if (error) {
                qCWarning(lcDictation).noquote()
                    << u"file: the speech model is not ready:"_s << error->description();
                self->finish(u"the speech model isn't ready"_s);
                return;
            }
            self->decode();
        });
    }
}

void FileTranscription::decode() {
    // An item deleted during the warm-up had no decoding to cancel, so its job is ended here.
    if (!exists(running_->job.id)) {
        finish(std::nullopt);
        return;
    }
    running_->decoding.reset(new QFutureWatcher<AudioFileLoad>);
    QFutureWatcher<AudioFileLoad>* watcher = running_->decoding.get();
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, watcher](int value) {
        // Decoding fills the first part of the bar: at 50 of 0 to 100 the item shows half of
        // decodedProgress. An empty range, as before the loader knows its length, is skipped to
        // avoid dividing by zero.
        const int range = watcher->progressMaximum() - watcher->progressMinimum();
        if (range > 0)
            setProgress(decodedProgress * double(value - watcher->progressMinimum()) / double(range));
    });
    connect(watcher, &QFutureWatcherBase::finished, this, &FileTranscription::decoded);
    // Set after both connections, so that a future that finishes at once is still heard.
    watcher->setFuture(loader_.load16kMono(running_->job.url));
}

void FileTranscription::decoded() {
    // Heard once: taking the result resets the future, which the watcher may report as a second end.
    QFutureWatcher<AudioFileLoad>* watcher = running_ ? running_->decoding.get() : nullptr;
    // A watcher is deleted later than its job ends, so a signal from an earlier one must not be
    // taken for the current job's.
    if (!watcher || sender() != watcher) return;
    watcher->disconnect(this);
    QFuture<AudioFileLoad> future = watcher->future();
    if (!exists(running_->job.id)) {
        finish(std::nullopt);
        return;
    }
    // Taking a result needs one to be there, so a cancelled or empty future has to leave before
    // takeResult().
    if (future.isCanceled() || future.resultCount() == 0) {
        finish(u"the file couldn't be read"_s);
        return;
    }
    AudioFileLoad load = future.takeResult();
    if (load.error) {
        qCInfo(lcDictation).noquote() << u"file: decoding failed:"_s << load.error->description();
        finish(reasonOf(*load.error));
        return;
    }
    recognise(std::move(load));
}

void FileTranscription::recognise(AudioFileLoad load) {
    Running& r = *running_;
    r.samples = load.samples.size();
    qCInfo(lcDictation).noquote() << QString::asprintf("file: decoded %zu samples (%.1fs) in %lld ms",
                                                       r.samples, double(r.samples) / sampleRate,
                                                       r.clock.elapsed());
    setProgress(decodedProgress);
    auto self = QPointer(this);
    transcriber_.transcribeFile(
        std::move(load.samples),
        [self](double fraction) {
            // Recognition fills the rest: a fraction of 0 gives decodedProgress, 0.5 the midpoint
            // and 1 transcribedProgress.
            if (self && self->running_)
                self->setProgress(decodedProgress + (transcribedProgress - decodedProgress) * fraction);
        },
        r.cancel,
        [self](ParakeetTranscriber::TranscriptionOutcome outcome) {
            if (!self || !self->running_) return;
            // Work cancelled by a deletion may also come back as an error; finish() then finds the
            // item gone and shows no toast.
            if (outcome.error) {
                qCWarning(lcDictation).noquote()
                    << u"file: transcription ended:"_s << outcome.error->description();
                self->finish(u"the speech couldn't be recognised"_s);
                return;
            }
            self->complete(std::move(outcome.text));
        });
}

void FileTranscription::complete(QString text) {
    const Running& r = *running_;
    // Text for an item deleted meanwhile is dropped, but the queue still moves on. The reference r
    // points into running_, so the reset has to come after its last use.
    if (exists(r.job.id)) {
        setProgress(transcribedProgress);
        state_.transcripts().complete(r.job.id, text, double(r.samples) / sampleRate);
        state_.showToast(doneText);
        qCInfo(lcDictation).noquote() << u"file: done in %1 ms"_s.arg(r.clock.elapsed());
    }
    running_.reset();
    startNext();
}

// Ends the running job without a text. It may start the next job before it returns, so callers
// must return at once and not touch running_ again.
void FileTranscription::finish(std::optional<QString> failure) {
    // Copied first, because the reset below destroys the job that holds it.
    const QUuid id = running_->job.id;
    running_.reset();
    // An item the user deleted meanwhile ends quietly: there is nothing left to tell them about.
    if (!exists(id)) {
        qCInfo(lcDictation).noquote()
            << u"file: %1 was deleted: its work stopped"_s.arg(id.toString(QUuid::WithoutBraces));
    } else if (failure) {
        state_.transcripts().fail(id);
        state_.showToast(failedText + u": "_s + *failure);
    }
    startNext();
}

// Waiting jobs are dropped at once, but a running one is only asked to stop. It stays in running_
// until its pending callback ends it, so the next file does not start before then.
void FileTranscription::itemsChanged() {
    std::erase_if(queue_, [this](const Job& job) { return !exists(job.id); });
    if (running_ && !exists(running_->job.id)) {
        running_->cancel.cancel();
        if (running_->decoding) running_->decoding->cancel();
    }
}

// Needs a running job. After 0.4, a report of 0.3 or a second 0.4 is ignored and the store is not
// touched.
void FileTranscription::setProgress(double value) {
    // Reports from different stages never take it back.
    if (value <= running_->progress) return;
    running_->progress = value;
    state_.transcripts().updateProgress(running_->job.id, value);
}

} // namespace quorvel
