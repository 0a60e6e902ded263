#include "quorvel/lm/ModelEngine.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/Memory.h"
#include "quorvel/lm/ModelContainer.h"
#include "quorvel/lm/SerialExecutor.h"

namespace quorvel::lm {

using runtime::Error;
using runtime::Result;
using runtime::Status;

namespace {

// The result of `work`, with an exception turned into an error: a load or a generation that runs
// out of memory (a model too large for this computer, a prompt too long) must fail as any other
// does, not end the program from the thread it runs on.
template <class Work> auto guarded(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return Error{"not enough memory"};
    } catch (const std::exception& e) {
        return Error{e.what()};
    }
}

} // namespace

long characterCount(std::string_view text) {
    // ICU reads the UTF-8 in place (an ill-formed sequence counts as one character, U+FFFD).
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUTextPointer utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<long>(text.size());
    characters->setText(utf8.getAlias(), status);
    long count = 0;
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next())
        ++count;
    return count;
}

struct ModelEngine::State {
    std::shared_ptr<const TokenizerLoader> tokenizerLoader;
    std::function<void(LogLevel, const std::string&)> log;
    LoadOptions options;

    // Touched only on the executor.
    std::optional<std::string> loadedTier;
    std::shared_ptr<ModelContainer> container;
    std::optional<std::string> loadedDirectory;
    long generationCount = 0;

    // Loads and generations in flight. Finished ones are joined when the next one starts (a thread
    // keeps its stack until joined), the rest on destruction.
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex tasksMutex;
    std::list<Task> tasks;

    // The shared prefixes of the latest prompts, run on the loaded model, newest first: the one a take's
    // start prepared and the one before (a take may start while the last one still polishes). Each
    // holds its own cache and recurrent states (tens of MB for the hybrid tier). Stored on the executor,
    // and only while their model is the loaded one; read by generations.
    static constexpr std::size_t kPrefixesKept = 2;
    std::mutex prefixesMutex;
    std::vector<std::shared_ptr<const PromptPrefix>> prefixes;

    void forgetPrefixes() {
        std::lock_guard lock(prefixesMutex);
        prefixes.clear();
    }
    // The prefix of `prompt` (encoded as `ids`) run on the context's model: kept from an earlier
    // prompt, or run now and offered for keeping. None when the prompt declares no shared prefix or
    // its tokens do not begin the prompt's (the prompt then runs in one part, as always for it).
    Result<std::shared_ptr<const PromptPrefix>> prefixOf(const std::shared_ptr<ModelContainer>& owner,
                                                         const ModelContext& context,
                                                         const ChatPrompt& prompt,
                                                         const std::vector<int>& ids) {
        using Kept = std::shared_ptr<const PromptPrefix>;
        if (prompt.sharedPrefix == 0 || prompt.sharedPrefix > prompt.text.size()) return Kept();
        ChatPrompt head{prompt.text.substr(0, prompt.sharedPrefix), {}};
        for (const TextSpan& marker : prompt.markers)
            if (marker.offset + marker.length <= prompt.sharedPrefix) head.markers.push_back(marker);
        const std::vector<int> headIds = encodePrompt(*context.tokenizer, head);
        if (headIds.empty() || headIds.size() > ids.size() ||
            !std::equal(headIds.begin(), headIds.end(), ids.begin()))
            return Kept();
        const std::string count = std::to_string(headIds.size());
        {
            std::lock_guard lock(prefixesMutex);
            for (const auto& kept : prefixes)
                if (kept->tokens() == headIds && kept->begins(*context.model, ids)) {
                    executor.post(
                        [this, count] { say(LogLevel::Info, "engine: prompt prefix kept tokens=" + count); });
                    return kept;
                }
        }
        auto computed = PromptPrefix::compute(context.model, headIds);
        if (!computed) return computed.takeError();
        executor.post([this, owner, count, prefix = *computed] {
            say(LogLevel::Info, "engine: prompt prefix run tokens=" + count);
            if (container != owner) return; // unloaded or replaced meanwhile
            std::lock_guard lock(prefixesMutex);
            std::erase_if(prefixes, [&](const auto& kept) { return kept->tokens() == prefix->tokens(); });
            prefixes.insert(prefixes.begin(), prefix);
            if (prefixes.size() > kPrefixesKept) prefixes.pop_back();
        });
        return *computed;
    }

    SerialExecutor executor; // last: destroyed first, after the tasks are joined

    void say(LogLevel level, const std::string& line) const {
        if (log) log(level, line);
    }
    std::string tierOrUnknown() const { return loadedTier.value_or("?"); }

    // Runs `work` on a thread of its own; its completion comes back through the executor.
    void spawn(std::function<void()> work) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(tasksMutex);
        for (auto it = tasks.begin(); it != tasks.end();) {
            if (it->finished->load()) {
                it->thread.join();
                it = tasks.erase(it);
            } else {
                ++it;
            }
        }
        tasks.push_back({std::thread([work = std::move(work), finished] {
                             work();
                             finished->store(true);
                         }),
                         finished});
    }
    void joinAll() {
        for (;;) {
            std::list<Task> running;
            {
                std::lock_guard lock(tasksMutex);
                if (tasks.empty()) return;
                running.swap(tasks);
            }
            for (auto& task : running)
                task.thread.join();
        }
    }
};

ModelEngine::ModelEngine(std::shared_ptr<const TokenizerLoader> tokenizerLoader,
                         std::function<void(LogLevel, const std::string&)> log, LoadOptions options)
    : state_(std::make_shared<State>()) {
    state_->tokenizerLoader =
        tokenizerLoader ? std::move(tokenizerLoader) : std::make_shared<FileTokenizerLoader>();
    state_->log = std::move(log);
    state_->options = options;
}

ModelEngine::~ModelEngine() {
    // A finishing task may post the completion of another; join until none is left, then let the
    // executor run what was posted.
    state_->joinAll();
    std::promise<void> drained;
    state_->executor.post([&] { drained.set_value(); });
    drained.get_future().wait();
    state_->joinAll();
}

void ModelEngine::load(std::string tier, std::string directory, std::function<void(Status)> done) {
    State* s = state_.get();
    s->executor.post([s, tier = std::move(tier), directory = std::move(directory), done = std::move(done)] {
        if (s->loadedTier == tier && s->container) {
            done({});
            return;
        }
        std::error_code ec;
        if (!std::filesystem::exists(
                std::filesystem::symlink_status(std::filesystem::path(directory) / "config.json", ec))) {
            done(Error{"Polish tier '" + tier + "' is not on disk.", kTierNotDeployed});
            return;
        }
        memory::setCacheLimit(kCacheLimitBytes);
        s->say(LogLevel::Info,
               "engine: load begin tier=" + tier + " (replacing " + s->loadedTier.value_or("none") + ")");
        // The previous model stays loaded and usable until this load finishes.
        s->spawn([s, tier, directory, done] {
            auto loaded =
                guarded([&] { return ModelContainer::load(directory, *s->tokenizerLoader, s->options); });
            s->executor.post([s, tier, directory, done, loaded = std::move(loaded)]() mutable {
                if (loaded) {
                    s->forgetPrefixes();
                    s->container = std::move(*loaded);
                    s->loadedTier = tier;
                    s->loadedDirectory = directory;
                    s->say(LogLevel::Info, "engine: load done tier=" + tier);
                    done({});
                } else {
                    s->forgetPrefixes();
                    s->container.reset();
                    s->loadedTier.reset();
                    s->loadedDirectory.reset();
                    s->say(LogLevel::Error, "engine: load THREW tier=" + tier + ": " + loaded.error());
                    done(Error{"Polish model load failed: " + loaded.error(), kLoadFailed});
                }
            });
        });
    });
}

void ModelEngine::generate(std::string prompt, int maxTokens, std::function<void(Result<std::string>)> done) {
    const std::size_t length = prompt.size();
    generate(ChatPrompt{std::move(prompt), {{0, length}}}, maxTokens, std::move(done));
}

void ModelEngine::generate(ChatPrompt prompt, int maxTokens, std::function<void(Result<std::string>)> done) {
    State* s = state_.get();
    s->executor.post([s, prompt = std::move(prompt), maxTokens, done = std::move(done)] {
        if (!s->container) {
            done(Error{"Polish model load failed: no model loaded", kLoadFailed});
            return;
        }
        s->say(LogLevel::Info, "engine: generate begin tier=" + s->tierOrUnknown() +
                                   " promptChars=" + std::to_string(characterCount(prompt.text)) +
                                   " maxTokens=" + std::to_string(maxTokens));
        // The generation keeps the container it started with, whatever loads or unloads meanwhile.
        s->spawn([s, container = s->container, prompt, maxTokens, done] {
            const auto run = [&](const ModelContext& context) -> Result<std::string> {
                const std::vector<int> ids = encodePrompt(*context.tokenizer, prompt);
                GenerateParameters parameters;
                parameters.prefillStepSize = 512;
                parameters.maxTokens = maxTokens;
                auto prefix = s->prefixOf(container, context, prompt, ids);
                if (!prefix) return prefix.takeError();
                parameters.prefix = *prefix;
                auto iterator = TokenIterator::create(context.model, ids, parameters);
                if (!iterator) return iterator.takeError();
                std::string text;
                auto info =
                    lm::generate(*iterator, int(ids.size()), context, [&](const GenerationEvent& event) {
                        if (event.kind == GenerationEvent::Kind::Chunk) text += event.text;
                        return true;
                    });
                if (!info) return info.takeError();
                return text;
            };
            Result<std::string> outcome = guarded([&] { return container->perform(run); });
            s->executor.post([s, done, outcome = std::move(outcome)]() mutable {
                if (outcome) {
                    ++s->generationCount;
                    s->say(LogLevel::Info, "engine: generate end tier=" + s->tierOrUnknown() +
                                               " outChars=" + std::to_string(characterCount(*outcome)));
                }
                done(std::move(outcome));
            });
        });
    });
}

void ModelEngine::prepare(ChatPrompt prompt) {
    State* s = state_.get();
    s->executor.post([s, prompt = std::move(prompt)] {
        if (!s->container || prompt.sharedPrefix == 0) return;
        s->spawn([s, container = s->container, prompt] {
            const auto run = [&](const ModelContext& context) -> Status {
                auto prefix =
                    s->prefixOf(container, context, prompt, encodePrompt(*context.tokenizer, prompt));
                if (!prefix) return Error{prefix.error()};
                return {};
            };
            const Status outcome = guarded([&] { return container->perform(run); });
            if (!outcome)
                s->executor.post([s, error = outcome.error()] {
                    s->say(LogLevel::Error, "engine: prompt prefix FAILED: " + error);
                });
        });
    });
}

void ModelEngine::unload() {
    State* s = state_.get();
    s->executor.post([s] {
        s->forgetPrefixes();
        s->container.reset();
        s->loadedTier.reset();
        s->loadedDirectory.reset();
        memory::clearCache();
    });
}

ModelEngine::Snapshot ModelEngine::snapshot() {
    State* s = state_.get();
    const auto read = [s] {
        return Snapshot{s->loadedTier, s->loadedDirectory, s->container != nullptr, s->generationCount};
    };
    if (s->executor.onExecutor()) return read();
    std::promise<Snapshot> result;
    s->executor.post([&] { result.set_value(read()); });
    return result.get_future().get();
}

} // namespace quorvel::lm
