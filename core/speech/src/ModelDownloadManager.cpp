/*
 * Turns a recogniser's warm-up into a phase, byte counts, a fraction and a caption for display.
 * startDownload() starts the warm-up and a timer; each tick copies a progress snapshot in through
 * apply(), while the warm-up's completion goes to finish(), the only place that sets ready or
 * failed. The members have no lock, so calls belong on the object's own thread.
 */
#include "quorvel/core/speech/ModelDownloadManager.h"

#include "quorvel/core/base/ByteCountText.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quorvel {

using Kind = ModelDownloadManager::Phase::Kind;

// transcriber_ is declared before totalBytes_, so it is set by the time expectedBytes() is read
// from it; the parameter is already moved from.
ModelDownloadManager::ModelDownloadManager(std::shared_ptr<ParakeetTranscriber> transcriber, QObject* parent)
    : QObject(parent), transcriber_(std::move(transcriber)), totalBytes_(transcriber_->expectedBytes()) {
    pollTimer_.setInterval(pollInterval);
    connect(&pollTimer_, &QTimer::timeout, this, &ModelDownloadManager::poll);
}

void ModelDownloadManager::startDownload() {
    if (isDownloading_) return;
    isDownloading_ = true;
    progress_ = 0;
    bytesDownloaded_ = 0;
    setPhase({Kind::preparing, {}});
    refreshCaption();
    emit progressChanged();
    startPolling();

    downloadToken_ = CancellationToken();
    // With start, cancel, start, the first outcome carries run 1 while run_ is 2, and is dropped.
    // cancel() leaves run_ alone, so without a second start the cancelled run still reaches
    // finish().
    const quint64 run = ++run_;
    transcriber_->warmUp(
        [self = QPointer(this), run](std::optional<ParakeetTranscriber::EngineError> error) {
            // A download started since then has its own outcome to wait for.
            if (!self || self->run_ != run) return;
            self->finish(!error, error ? error->description() : QString());
        },
        downloadToken_);
}

void ModelDownloadManager::cancel() {
    downloadToken_.cancel();
    downloadToken_ = CancellationToken();
    pollTimer_.stop();
    isDownloading_ = false;
    if (phase_.kind != Kind::ready) {
        setPhase({Kind::idle, {}});
        refreshCaption();
        emit progressChanged();
    }
}

void ModelDownloadManager::startPolling() {
    pollTimer_.start();
    poll();
}

void ModelDownloadManager::poll() {
    if (!isDownloading_) {
        pollTimer_.stop();
        return;
    }
    apply(transcriber_->progressSnapshot());
    if (phase_.kind == Kind::ready || phase_.kind == Kind::failed) pollTimer_.stop();
}

void ModelDownloadManager::apply(const ParakeetTranscriber::ProgressSnapshot& snapshot) {
    using Stage = ParakeetTranscriber::ProgressSnapshot::Stage;
    bytesDownloaded_ = snapshot.completedBytes;
    const qint64 expected =
        snapshot.expectedBytes == 0 ? transcriber_->expectedBytes() : snapshot.expectedBytes;
    // Keeps the total at 1 or more, even if both sources give 0.
    totalBytes_ = std::max<qint64>(1, expected);
    progress_ = snapshot.fraction;
    if (snapshot.stage) {
        switch (*snapshot.stage) {
        case Stage::preparing:
            setPhase({Kind::preparing, {}});
            break;
        case Stage::downloading:
            setPhase({Kind::downloading, {}});
            break;
        case Stage::compiling:
            setPhase({Kind::compiling, {}});
            break;
        }
    }
    refreshCaption();
    emit progressChanged();
}

void ModelDownloadManager::finish(bool success, const QString& error) {
    pollTimer_.stop();
    isDownloading_ = false;
    if (success) {
        setPhase({Kind::ready, {}});
        progress_ = 1.0;
        // The last snapshot may be a poll interval old, so the count is brought up to the total by
        // hand.
        bytesDownloaded_ = totalBytes_;
    } else {
        setPhase(Phase::failed(error));
    }
    refreshCaption();
    emit progressChanged();
}

// Polls that repeat a phase emit nothing. The caption is not touched here: callers refresh it
// next, then emit progressChanged().
void ModelDownloadManager::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

// The downloading text reads both byte counts, so they must be updated first.
void ModelDownloadManager::refreshCaption() {
    switch (phase_.kind) {
    case Kind::idle:
        caption_.clear();
        break;
    case Kind::preparing:
        caption_ = u"Preparing…"_s;
        break;
    case Kind::downloading:
        caption_ = ByteCountText::format(bytesDownloaded_) + u" of "_s + ByteCountText::format(totalBytes_);
        break;
    case Kind::compiling:
        caption_ = u"Compiling…"_s;
        break;
    case Kind::ready:
        caption_ = u"Ready"_s;
        break;
    case Kind::failed:
        caption_ = phase_.failure;
        break;
    }
}

} // namespace quorvel
