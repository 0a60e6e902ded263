// What the Models and Updates panes know of the polish tiers while one of them is open: the local tier
// manifest as last read, the backend's offer and the download states. Created with the pane, it reads
// the manifest and asks the backend for its list at once; it reads the manifest again whenever a
// download changes phase, so a tier just installed shows as such. Main thread only.
#pragma once

#include "TierRowRules.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/state/PolishTier.h"

#include <QObject>

#include <map>
#include <optional>
#include <set>

namespace quorvel {

class AppState;
class UpdateController;

class TierPaneModel : public QObject {
    Q_OBJECT
public:
    // All three outlive the model.
    TierPaneModel(AppState& state, UpdateController& updates, LLMDownloadManager& downloads,
                  QObject* parent = nullptr);

    TierFacts facts(const QString& tierID) const;
    const std::optional<TierManifest>& manifest() const { return manifest_; }

    // Queues the tier's download with the backend's current entry; a message that comes back (the
    // backend cannot be reached, or does not offer the tier) is shown as a toast.
    void startDownload(const QString& tierID);

signals:
    // Anything a tier row shows may have changed.
    void changed();

private:
    void readManifest();
    void downloadsChanged();

    AppState& state_;
    UpdateController& updates_;
    LLMDownloadManager& downloads_;
    std::optional<TierManifest> manifest_;
    std::set<QString> deployed_;
    std::map<QString, LLMDownloadManager::Phase> phases_;
};

} // namespace quorvel
