#include "quorvel/core/models/LLMDownloadManager.h"

#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/DiskSpace.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/base/SerialWorker.h"
#include "quorvel/core/models/BackendClient.h"
#include "quorvel/core/models/LLMInstaller.h"
#include "quorvel/core/models/TierManifest.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

const QString waiting = u"Waiting…"_s;
const QString verifying = u"Verifying…"_s;
const QString unpacking = u"Unpacking…"_s;

QString sizeCaption(qint64 received, qint64 total) {
    return ByteCountText::format(received) + u" of "_s + ByteCountText::format(total);
}

// The archive of a download in progress; it stays between a break and the resume.
QString partialPath(const QString& tier) {
    return ModelPaths::llm() + u"/.download-"_s + tier + u".tar.gz"_s;
}

} // namespace

LLMDownloadManager& LLMDownloadManager::shared() {
    static auto* manager = new LLMDownloadManager; // lives as long as the process
    return *manager;
}

LLMDownloadManager::LLMDownloadManager(QObject* parent)
    : QObject(parent),
      installer_(std::make_unique<SerialWorker>(u"quorvel.llm-install"_s, QThread::LowPriority)) {
    // Resume data is kept in memory only, so partial archives of an earlier run have no use. They go
    // at once, before a download of this run can create its own; staging folders can be large and go
    // on the installer's thread, ahead of any install.
    QDir llm(ModelPaths::llm());
    for (const QString& name : llm.entryList({u".download-*"_s}, QDir::Files | QDir::Hidden))
        llm.remove(name);
    installer_->post([] { LLMInstaller::removeLeftovers(); });
}

LLMDownloadManager::~LLMDownloadManager() {
    delete activeTask_;
    installer_.reset(); // what it posts back is dropped with this object
}

std::optional<LLMDownloadManager::TierDownloadState> LLMDownloadManager::state(const QString& tier) const {
    const auto it = states_.find(tier);
    if (it == states_.end()) return std::nullopt;
    return it->second;
}

void LLMDownloadManager::download(const QString& tier, const RemoteTier& remote) {
    if (!TierManifest::isPlainIdentifier(tier)) return;
    if (active_ && active_->tier == tier) return;
    if (std::any_of(queue_.begin(), queue_.end(), [&](const Request& r) { return r.tier == tier; })) return;
    queue_.push_back({tier, remote});
    if (active_) {
        const TierDownloadState before = previous(tier);
        setState(tier, {Phase::idle, before.bytesDownloaded, remote.bytes, before.progress, waiting});
    }
    pump();
}

void LLMDownloadManager::pump() {
    if (active_ || queue_.empty()) return;
    active_ = std::move(queue_.front());
    queue_.pop_front();
    const QString tier = active_->tier;
    if (const auto fault = active_->remote.sizeFault()) return failActive(*fault);
    const qint64 manifestBytes = active_->remote.bytes;
    setState(tier, {Phase::downloading, 0, manifestBytes, 0, sizeCaption(0, manifestBytes)});

    // What is still to come of the archive and the files it unpacks to lie side by side while it
    // installs: both must fit before anything is fetched.
    const auto kept = resumeData_.find(tier);
    const qint64 resumedBytes = kept == resumeData_.end() ? 0 : kept->second.offset;
    const qint64 archiveBytes = std::max<qint64>(0, manifestBytes - resumedBytes);
    const qint64 unpackedBytes = active_->remote.unpackedBytes.value_or(manifestBytes);
    if (const auto shortage = DiskSpace::shortfall(ModelPaths::llm(), archiveBytes + unpackedBytes))
        return failActive(*shortage);

    std::optional<DownloadResume> resume;
    if (const auto it = resumeData_.find(tier); it != resumeData_.end()) {
        resume = std::move(it->second);
        resumeData_.erase(it); // used up whether or not the resumed transfer succeeds
    }
    FileDownload::Handlers handlers;
    handlers.progress = [this](qint64 received, qint64 total) { onProgress(received, total); };
    handlers.restarted = [this, tier, manifestBytes] {
        setState(tier, {Phase::downloading, 0, manifestBytes, 0, sizeCaption(0, manifestBytes)});
    };
    handlers.finished = [this](DownloadResult result) { onFinished(std::move(result)); };
    // Never more than the manifest's size: a server that sends more would fill the disk.
    activeTask_ = new FileDownload(BackendClient::modelRequest(tier), partialPath(tier), std::move(resume),
                                   manifestBytes, std::move(handlers), this);
}

void LLMDownloadManager::onProgress(qint64 received, qint64 expected) {
    if (!active_) return;
    const qint64 total = expected > 0 ? expected : active_->remote.bytes;
    const double fraction = total >= 1 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
    setState(active_->tier, {Phase::downloading, received, total, fraction, sizeCaption(received, total)});
}

void LLMDownloadManager::onFinished(DownloadResult result) {
    if (activeTask_) activeTask_->deleteLater();
    activeTask_ = nullptr;
    if (!active_) {
        QFile::remove(result.path);
        return;
    }
    if (!result.ok()) {
        if (result.resume) resumeData_[active_->tier] = std::move(*result.resume);
        return failActive(result.message);
    }
    setPhase(active_->tier, Phase::verifying, verifying);
    // The digest was taken as the bytes arrived.
    if (result.sha256 != active_->remote.sha256.toLower())
        return installed(
            result.path,
            LLMInstaller::InstallError{LLMInstaller::InstallError::Kind::checksumMismatch}.message());
    install(result.path);
}

void LLMDownloadManager::install(const QString& archive) {
    setPhase(active_->tier, Phase::unpacking, unpacking);
    installer_->post([this, archive, tier = active_->tier,
                      limits = LLMInstaller::limitsFor(active_->remote.unpackedBytes)] {
        const auto failure = LLMInstaller::unpackAndInstall(archive, tier, limits);
        const QString message = failure ? failure->message() : QString();
        QMetaObject::invokeMethod(
            this, [this, archive, message] { installed(archive, message); }, Qt::QueuedConnection);
    });
}

// The end of an install attempt, successful when `failure` is empty.
void LLMDownloadManager::installed(const QString& archive, const QString& failure) {
    QFile::remove(archive);
    if (!failure.isEmpty()) return failActive(failure);
    const Request request = *active_;
    // A tier that is on disk but missing from the manifest cannot be used, so a failed write is
    // the install's failure, not a silent success.
    if (!TierManifest::upsert(request.tier, request.remote.displayName, request.remote.version,
                              request.remote.blurb))
        return failActive(u"Couldn't record the installed model"_s);
    const qint64 total = previous(request.tier).totalBytes;
    setState(request.tier, {Phase::ready, total, total, 1.0, u"Ready"_s});
    active_.reset();
    pump();
}

void LLMDownloadManager::failActive(const QString& message) {
    const QString tier = active_->tier;
    active_.reset();
    setPhase(tier, Phase::failed, message);
    pump();
}

LLMDownloadManager::TierDownloadState LLMDownloadManager::previous(const QString& tier) const {
    return state(tier).value_or(TierDownloadState{});
}

void LLMDownloadManager::setPhase(const QString& tier, Phase phase, const QString& caption) {
    TierDownloadState next = previous(tier);
    next.phase = phase;
    next.caption = caption;
    setState(tier, std::move(next));
}

void LLMDownloadManager::setState(const QString& tier, TierDownloadState state) {
    states_[tier] = std::move(state);
    emit statesChanged();
}

} // namespace quorvel
