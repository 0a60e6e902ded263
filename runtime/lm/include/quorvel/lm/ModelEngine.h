#pragma once
// Owns at most one loaded polish model and runs generation on it.
//
// Every operation runs on one serial executor, one at a time, but they interleave where the work
// is long: a load runs the runtime's loading on its own thread and a generation runs on its own
// thread, each finishing on the executor. So a generate that arrives during a load runs on the
// previous model, an unload during a generation does not stop it (it finishes on the model it
// started with), and two overlapping loads of one tier both load; the one that finishes last stays.
//
// Completion callbacks run on the executor thread; they must not block on the engine.
//
//   ModelEngine engine;
//   engine.load("flash", "/models/llm/flash", [](runtime::Status s) { ... });
//   engine.generate(prompt, 256, [](runtime::Result<std::string> text) { ... });
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/lm/Model.h"
#include "quorvel/lm/Tokenizer.h"
#include "quorvel/runtime/Result.h"

namespace quorvel::lm {

class ModelContainer;

// runtime::Error codes of the engine's own errors; a failed generation keeps the runtime's error.
enum EngineErrorCode : int {
    kTierNotDeployed = 2001, // "Polish tier '<tier>' is not on disk."
    kLoadFailed = 2002,      // "Polish model load failed: <message>"
};

enum class LogLevel { Info, Error };

class ModelEngine {
public:
    struct Snapshot {
        std::optional<std::string> loadedTier;
        std::optional<std::string> loadedDirectory;
        bool hasContainer = false;
        long generationCount = 0;
    };

    // The limit set on the runtime's buffer cache before every real load.
    static constexpr std::size_t kCacheLimitBytes = 256u << 20;

    explicit ModelEngine(std::shared_ptr<const TokenizerLoader> tokenizerLoader = nullptr,
                         std::function<void(LogLevel, const std::string&)> log = {},
                         LoadOptions options = {});
    // Waits for running loads and generations, then for their completions.
    ~ModelEngine();

    void load(std::string tier, std::string directory, std::function<void(runtime::Status)> done);
    // A prompt laid out by hand: special tokens are read anywhere in it.
    void generate(std::string prompt, int maxTokens, std::function<void(runtime::Result<std::string>)> done);
    // A prompt whose template markers are known: special tokens are read only there.
    void generate(ChatPrompt prompt, int maxTokens, std::function<void(runtime::Result<std::string>)> done);
    // Runs the prompt's shared prefix (see ChatPrompt) on the loaded model, on a thread of its own, and
    // keeps it for the prompts after that begin with it; nothing when no model is loaded, the prompt
    // has no shared prefix or it is kept already.
    void prepare(ChatPrompt prompt);
    void unload();
    // The state as the operations posted before this call left it (waits for them).
    Snapshot snapshot();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Length in user-perceived characters (grapheme clusters), as the engine logs it.
long characterCount(std::string_view text);

} // namespace quorvel::lm
