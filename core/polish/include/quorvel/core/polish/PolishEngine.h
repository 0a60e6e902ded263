// The polish model engine for the main thread: loads one tier's model folder, generates from a
// formatted prompt and unloads, over the language-model runtime's engine.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "quorvel/engine/FramedPrompt.h"

namespace quorvel::lm {
class ModelEngine;
struct ChatPrompt;
} // namespace quorvel::lm

namespace quorvel {

// What a load or a generation ended with. `error` is the description callers log, for example
// "Polish tier 'flash' is not on disk." or "Polish model load failed: no model loaded".
struct PolishEngineOutcome {
    std::optional<QString> error;
    QString text; // the generated text; empty for a load

    bool ok() const { return !error.has_value(); }
};

// Operations are called on the thread the engine lives in (the main thread) and never block on the
// model; each completion is delivered back on that thread. They run in the runtime engine's order:
// a generate that arrives during a load runs on the previous model, an unload does not stop a
// running generation, and of two overlapping loads the one that finishes last stays loaded.
// Completions still pending when the engine is destroyed are dropped.
class PolishEngine : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(PolishEngineOutcome)>;

    struct Snapshot {
        std::optional<QString> loadedTier;
        std::optional<QString> loadedDirectory;
        bool hasContainer = false;
        long generationCount = 0;
    };

    explicit PolishEngine(QObject* parent = nullptr);
    // Waits for running loads and generations.
    ~PolishEngine() override;

    void load(const QString& tier, const QString& directory, Done done);
    // A prompt laid out by hand: special tokens are read anywhere in it.
    void generate(const QString& prompt, int maxTokens, Done done);
    // A framed prompt: special tokens are read only at its markers, never in what the user said.
    void generate(const FramedPrompt& prompt, int maxTokens, Done done);
    // Runs the prompt's shared prefix on the loaded model and keeps it for the prompts that begin with
    // it; nothing when no model is loaded or the prompt has none.
    void prepare(const FramedPrompt& prompt);
    void unload();
    // The state as the operations called before left it; a load or generation still running has
    // not changed it yet.
    Snapshot snapshot() const;
    std::optional<QString> loadedTier() const { return snapshot().loadedTier; }

private:
    void deliver(Done done, PolishEngineOutcome outcome);

    std::unique_ptr<lm::ModelEngine> engine_;
};

// The runtime's form of a framed prompt.
lm::ChatPrompt runtimePrompt(const FramedPrompt& prompt);

} // namespace quorvel
