// What can be updated: the application (through an AppUpdater) and the installed polish tiers, whose
// versions are compared with the backend's tier manifest at start and once a day. It also starts a
// tier's download for the panes.
#pragma once

#include "quorvel/core/base/Clock.h"
#include "quorvel/core/models/AppUpdater.h"
#include "quorvel/core/models/BackendClient.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace quorvel {

class LLMDownloadManager;

// What the update controller talks to; none means the real one (the package-manager updater, the
// system clock, the shared download manager).
struct UpdateControllerEnvironment {
    AppUpdater* updater = nullptr;
    Clock* clock = nullptr;
    LLMDownloadManager* downloads = nullptr;
};

class UpdateController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours recheckInterval{24};

    static UpdateController& shared();

    // Starts the updater, fetches the remote manifest and arms the daily check.
    explicit UpdateController(UpdateControllerEnvironment environment = {}, QObject* parent = nullptr);
    ~UpdateController() override;

    bool appUpdateAvailable() const { return appUpdateAvailable_; }
    // Installed tiers ("light", "flash") whose remote version differs from the installed one.
    const std::set<QString>& modelUpdatesAvailable() const { return modelUpdatesAvailable_; }
    bool anythingAvailable() const { return appUpdateAvailable_ || !modelUpdatesAvailable_.empty(); }
    const std::optional<RemoteManifest>& lastRemoteManifest() const { return lastRemoteManifest_; }
    // For the panes, which fetch the manifest themselves when they appear (and then call
    // refreshModelDiff()).
    void setLastRemoteManifest(RemoteManifest manifest);

    // Compares the last remote manifest with the installed tiers, read afresh; without a remote
    // manifest nothing changes.
    void refreshModelDiff();
    // Queues the tier's download with the entry of a freshly fetched manifest (the last one only when
    // the backend cannot be reached), so that an archive updated since is checked against its own
    // digest. `done` gets none once the download is queued, or the message to show.
    void startTierDownload(const QString& tier, std::function<void(std::optional<QString>)> done);
    // Asks the updater to look now.
    void checkForAppUpdates();
    AppUpdater& updater() { return *updater_; }

signals:
    void changed();

private:
    void fetchAndCompare();
    void armDailyCheck();

    std::unique_ptr<AppUpdater> ownUpdater_;
    AppUpdater* updater_;
    Clock& clock_;
    LLMDownloadManager& downloads_;
    bool appUpdateAvailable_ = false;
    std::set<QString> modelUpdatesAvailable_;
    std::optional<RemoteManifest> lastRemoteManifest_;
    std::unique_ptr<TimerHandle> recheckTimer_;
};

} // namespace quorvel
