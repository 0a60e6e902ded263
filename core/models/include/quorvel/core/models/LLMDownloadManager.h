// The polish tiers' downloads: one archive at a time in the order asked, resumed after a break,
// verified by SHA-256, unpacked and installed, and recorded in the tier manifest, with a state per
// tier for the progress bars. Downloads, their queue and resume data live in memory only.
#pragma once

#include "quorvel/core/base/FileDownload.h"
#include "quorvel/core/models/RemoteManifest.h"

#include <QObject>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace quorvel {

class SerialWorker;

class LLMDownloadManager : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, downloading, verifying, unpacking, ready, failed };

    struct TierDownloadState {
        Phase phase = Phase::idle; // idle: waiting behind another download
        qint64 bytesDownloaded = 0;
        qint64 totalBytes = 0; // the server's length, else the manifest's size
        double progress = 0;   // 0..1 while downloading; 1 when ready
        QString caption;       // for `failed`, the failure's message

        friend bool operator==(const TierDownloadState&, const TierDownloadState&) = default;
    };

    // The one manager of the process.
    static LLMDownloadManager& shared();

    // Removes what an interrupted download or install left in models/llm/.
    explicit LLMDownloadManager(QObject* parent = nullptr);
    // Stops a running download and waits for a running install.
    ~LLMDownloadManager() override;

    // A tier without an entry has not been asked for in this process.
    const std::map<QString, TierDownloadState>& states() const { return states_; }
    std::optional<TierDownloadState> state(const QString& tier) const;

    // Queues the tier's archive (again, for an update) unless it is running or queued; a tier that
    // failed after a break resumes where it stopped. Identifiers that are not plain names are ignored.
    // A download starts only when the archive and its unpacked files fit on the disk (else it fails
    // with both sizes), and fails as soon as the server sends more than the manifest's size.
    void download(const QString& tier, const RemoteTier& remote);

signals:
    void statesChanged();

private:
    struct Request {
        QString tier;
        RemoteTier remote;
    };

    void pump();
    void onProgress(qint64 received, qint64 expected);
    void onFinished(DownloadResult result);
    void install(const QString& archive);
    void installed(const QString& archive, const QString& failure);
    void failActive(const QString& message);
    void setState(const QString& tier, TierDownloadState state);
    void setPhase(const QString& tier, Phase phase, const QString& caption);
    TierDownloadState previous(const QString& tier) const;

    std::map<QString, TierDownloadState> states_;
    std::deque<Request> queue_;
    std::optional<Request> active_;
    FileDownload* activeTask_ = nullptr;
    std::map<QString, DownloadResume> resumeData_;
    std::unique_ptr<SerialWorker> installer_;
};

} // namespace quorvel
