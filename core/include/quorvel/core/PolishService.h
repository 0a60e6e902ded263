// Decides for every finished transcript whether the active polish tier's model polishes it, loads
// that model when needed, runs it through the text engine's prompt-and-clean step and returns the
// text with the path it took. It never fails: every problem ends in the raw transcript and a path
// naming the reason.
//
// Used on the main thread. The model runs in the polish engine; the text engine's step, which waits
// for the model's answer, runs on a worker of the service's own, so the main thread never waits.
#pragma once

#include "quorvel/core/PolishEngine.h"
#include "quorvel/core/TierManifest.h"
#include "quorvel/engine/QuorvelPipeline.h"
#include "quorvel/engine/ServingSandwich.h"
#include "quorvel/engine/TextParameters.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SerialWorker;

enum class PolishStage { none, warming, polishing };

struct PolishResult {
    QString text;          // polished, or the raw transcript
    bool modelRan = false; // the model completed a generation for this call
    QString path; // "disabled", "cleanupOff", "notDeployed", "loadFailed", "modelRan", "generateFailed"
    QString tier; // the active tier when the call started
    bool loadWasCold = false;
    double loadMs = 0;     // 0 when no load was needed
    double generateMs = 0; // 0 when the model was not asked

    friend bool operator==(const PolishResult&, const PolishResult&) = default;
};

class PolishService : public QObject {
    Q_OBJECT
public:
    using StageCallback = std::function<void(PolishStage)>;
    using Done = std::function<void(PolishResult)>;

    // Reads the tier manifest; a requested tier the manifest does not list gives way to its default.
    PolishService(QuorvelPipeline pipeline, const QString& activeTier, QObject* parent = nullptr);
    // Calls still running end without calling back.
    ~PolishService() override;

    // `onStage` (may be empty) hears `warming` when a cold load starts and `polishing` when the model is
    // asked, or `none` when the call ends without the model; `done` gets the result.
    void process(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                 bool polishEnabled, const QString& language, StageCallback onStage, Done done);
    // Loads the active tier's model ahead of use when it is deployed; `done` (may be empty) runs when
    // the load has ended, successful or not.
    void warmActiveTier(std::function<void()> done = {});
    // Makes a tier the manifest lists active (deployed or not); false, and nothing changed, otherwise.
    bool setActiveTier(const QString& tier);
    // Releases the model; a generation already running finishes first.
    void unload();

    const std::optional<TierManifest>& manifest() const { return manifest_; }
    // Callers that read the manifest afresh (the start of a take, making a tier active) hand it over.
    void setManifest(std::optional<TierManifest> manifest) { manifest_ = std::move(manifest); }
    const QString& activeTier() const { return activeTier_; }
    const ServingSandwich& sandwich() const { return sandwich_; }
    // A new vocabulary's pipeline.
    void setSandwich(ServingSandwich sandwich) { sandwich_ = std::move(sandwich); }
    PolishEngine& engine() { return *engine_; }

private:
    class Bridge;
    struct FolderIdentity {
        QString tier;
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
    };

    // Whether the tier's model must be loaded; unloads a model whose folder an update replaced.
    bool needsLoad(const QString& tier, const QString& folder);
    void load(const QString& tier, const QString& folder, PolishEngine::Done done);
    void generate(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                  const QString& language, std::function<void(QString text, bool ran, double ms)> done);
    static FolderIdentity identityOf(const QString& tier, const QString& folder);

    std::unique_ptr<PolishEngine> engine_;
    ServingSandwich sandwich_;
    std::optional<TierManifest> manifest_;
    QString activeTier_;
    std::optional<FolderIdentity> loadedFolder_; // the folder of the last load asked for
    std::shared_ptr<Bridge> bridge_;
    std::unique_ptr<SerialWorker> worker_;
};

} // namespace quorvel
