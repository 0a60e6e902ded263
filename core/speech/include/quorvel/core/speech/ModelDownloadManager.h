// The speech-model download as the user interface sees it: phase, byte counts, fraction and a
// caption, refreshed three times a second on the main thread while the recogniser's warm-up (which
// downloads, converts and loads the model) runs.
#pragma once

#include "quorvel/core/base/CancellationToken.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace quorvel {

class ModelDownloadManager : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { failed, idle, preparing, downloading, compiling, ready };
        Kind kind = Kind::idle;
        QString failure; // the failure's description, when failed

        static Phase failed(QString text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const Phase&) const = default;
    };

    static constexpr std::chrono::milliseconds pollInterval{333};

    explicit ModelDownloadManager(std::shared_ptr<ParakeetTranscriber> transcriber,
                                  QObject* parent = nullptr);

    // Starts the recogniser's warm-up unless a download is already running.
    void startDownload();
    // Stops watching and asks the warm-up to stop; a phase other than ready shows idle until the
    // warm-up's end is reported (as failed, with the cancellation's text).
    void cancel();

    const Phase& phase() const { return phase_; }
    qint64 bytesDownloaded() const { return bytesDownloaded_; }
    qint64 totalBytes() const { return totalBytes_; }
    double progress() const { return progress_; }
    const QString& caption() const { return caption_; }
    bool isDownloading() const { return isDownloading_; }

signals:
    void phaseChanged();
    // The fraction, a byte count or the caption changed.
    void progressChanged();

private:
    void startPolling();
    void poll();
    void finish(bool success, const QString& error);
    void apply(const ParakeetTranscriber::ProgressSnapshot& snapshot);
    void setPhase(Phase phase);
    void refreshCaption();

    std::shared_ptr<ParakeetTranscriber> transcriber_;
    QTimer pollTimer_;
    CancellationToken downloadToken_;
    quint64 run_ = 0; // which startDownload() a warm-up's outcome belongs to

    Phase phase_;
    qint64 bytesDownloaded_ = 0;
    qint64 totalBytes_;
    double progress_ = 0;
    QString caption_;
    bool isDownloading_ = false;
};

} // namespace quorvel
