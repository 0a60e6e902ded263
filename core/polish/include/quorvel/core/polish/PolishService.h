// Decides for every finished transcript whether the active polish tier's model polishes it, loads
// that model when needed, runs it through the text engine's prompt-and-clean step and returns the
// text with the path it took. It never fails: every problem ends in the transcript and a path naming
// the reason. With polish on, the transcript is first spelled as the user's vocabulary spells its terms.
//
// Used on the main thread. The model runs in the polish engine; the text engine's step, which waits
// for the model's answer, runs on a worker of the service's own, so the main thread never waits.
#pragma once

#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/polish/PolishEngine.h"
#include "quorvel/core/polish/Polisher.h"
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

class PolishService : public QObject, public Polisher {
    Q_OBJECT
public:
    // Reads the tier manifest; a requested tier the manifest does not list gives way to its default.
    PolishService(QuorvelPipeline pipeline, const QString& activeTier, QObject* parent = nullptr);
    // Calls still running end without calling back.
    ~PolishService() override;

    void process(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                 bool polishEnabled, const QString& language, StageCallback onStage, Done done) override;
    void warmActiveTier(std::function<void()> done = {}) override;
    void prepare(TextCategory category, TextStyle style, CleanupLevel cleanup) override;
    // Makes a tier the manifest lists active (deployed or not); false, and nothing changed, otherwise.
    bool setActiveTier(const QString& tier);
    // Releases the model; a generation already running finishes first.
    void unload();

    const std::optional<TierManifest>& manifest() const override { return manifest_; }
    void setManifest(std::optional<TierManifest> manifest) override { manifest_ = std::move(manifest); }
    const QString& activeTier() const override { return activeTier_; }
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

    // `raw` spelled as the vocabulary spells its terms; on the worker when there is a vocabulary.
    void correct(const QString& raw, std::function<void(QString)> done);
    void polishCorrected(const QString& raw, const QString& tier, TextCategory category, TextStyle style,
                         CleanupLevel cleanup, const QString& language, StageCallback onStage, Done done);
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
