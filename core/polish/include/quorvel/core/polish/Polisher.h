// What the dictation road needs of polish: the active tier, the installed-tier manifest read afresh at
// every take, a warm-up while the user speaks and the polish of one transcript. `PolishService` is the
// real one; the road's tests drive their own.
#pragma once

#include "quorvel/core/models/TierManifest.h"
#include "quorvel/engine/TextParameters.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

enum class PolishStage { none, warming, polishing };

struct PolishResult {
    QString text;          // polished, or the transcript (with polish on, in the vocabulary's spelling)
    bool modelRan = false; // the model completed a generation for this call
    // "disabled", "cleanupOff", "notDeployed", "loadFailed", "modelRan", "generateFailed"; the road adds
    // "timedOut" for a polish that did not answer in time.
    QString path;
    QString tier; // the active tier when the call started
    bool loadWasCold = false;
    double loadMs = 0;     // 0 when no load was needed
    double generateMs = 0; // 0 when the model was not asked

    friend bool operator==(const PolishResult&, const PolishResult&) = default;
};

class Polisher {
public:
    using StageCallback = std::function<void(PolishStage)>;
    using Done = std::function<void(PolishResult)>;

    virtual ~Polisher() = default;

    // `onStage` (may be empty) hears `warming` when a cold load starts and `polishing` when the model is
    // asked, or `none` when the call ends without the model; `done` gets the result, on the main thread.
    virtual void process(const QString& raw, TextCategory category, TextStyle style, CleanupLevel cleanup,
                         bool polishEnabled, const QString& language, StageCallback onStage, Done done) = 0;
    // Loads the active tier's model ahead of use when it is deployed; `done` (may be empty) runs when
    // the load has ended, successful or not.
    virtual void warmActiveTier(std::function<void()> done) = 0;
    // Runs ahead, while the user speaks, what polishing under these settings starts with (the prompt's
    // fixed part), so that after the take only the transcript's own part is left to run. Nothing
    // happens while no model is loaded; nothing waits for it.
    virtual void prepare(TextCategory category, TextStyle style, CleanupLevel cleanup) = 0;
    virtual const QString& activeTier() const = 0;
    virtual const std::optional<TierManifest>& manifest() const = 0;
    // Callers that read the manifest afresh (the start of a take, making a tier active) hand it over.
    virtual void setManifest(std::optional<TierManifest> manifest) = 0;
};

} // namespace quorvel
