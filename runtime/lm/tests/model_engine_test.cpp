#include "quorvel/lm/ModelEngine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include "Fixtures.h"
#include "quorvel/lm/BpeTokenizer.h"
#include "quorvel/lm/Generate.h"
#include "quorvel/lm/ModelContainer.h"

using namespace quorvel;
using namespace quorvel::lm;
using namespace quorvel::lm::test;
namespace fs = std::filesystem;

namespace {

// Holds whoever waits on it until opened; lets a test stop a load or a generation half-way.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void awaitWaiter() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
};

// The file tokenizer, with its encoding held at `encodeGate` and its loading at `loadGate`.
class GatedTokenizer final : public Tokenizer {
public:
    GatedTokenizer(std::shared_ptr<const Tokenizer> inner, Gate& gate, const std::atomic<bool>& outOfMemory)
        : inner_(std::move(inner)), gate_(gate), outOfMemory_(outOfMemory) {}
    std::vector<int> encode(std::string_view text, bool special) const override {
        gate_.pass();
        if (outOfMemory_) throw std::bad_alloc();
        return inner_->encode(text, special);
    }
    std::vector<int> encode(std::string_view text, bool special,
                            const std::vector<TextSpan>& markers) const override {
        gate_.pass();
        if (outOfMemory_) throw std::bad_alloc();
        return inner_->encode(text, special, markers);
    }
    std::string decode(std::span<const int> ids, bool skip) const override {
        return inner_->decode(ids, skip);
    }
    std::optional<int> tokenToId(std::string_view t) const override { return inner_->tokenToId(t); }
    std::optional<std::string> idToToken(int id) const override { return inner_->idToToken(id); }
    std::optional<std::string> bosToken() const override { return inner_->bosToken(); }
    std::optional<std::string> eosToken() const override { return inner_->eosToken(); }
    std::optional<std::string> unkToken() const override { return inner_->unkToken(); }
    runtime::Result<std::vector<int>>
    applyChatTemplate(const std::vector<ChatMessage>& m, const std::vector<std::string>& t,
                      const std::map<std::string, std::string>& c) const override {
        return inner_->applyChatTemplate(m, t, c);
    }
    std::string tokenBytes(int id) const override { return inner_->tokenBytes(id); }
    bool isSpecial(int id) const override { return inner_->isSpecial(id); }

private:
    std::shared_ptr<const Tokenizer> inner_;
    Gate& gate_;
    const std::atomic<bool>& outOfMemory_;
};

struct GatedLoader final : TokenizerLoader {
    mutable Gate loadGate, encodeGate;
    // While set, loads and encodes run out of memory.
    std::atomic<bool> outOfMemory{false};
    runtime::Result<std::shared_ptr<const Tokenizer>> load(const std::string& folder) const override {
        loadGate.pass();
        if (outOfMemory) throw std::bad_alloc();
        auto inner = FileTokenizerLoader().load(folder);
        if (!inner) return inner;
        return std::shared_ptr<const Tokenizer>(
            std::make_shared<GatedTokenizer>(*inner, encodeGate, outOfMemory));
    }
};

struct Harness {
    std::shared_ptr<GatedLoader> loader = std::make_shared<GatedLoader>();
    std::mutex logMutex;
    std::vector<std::string> log;
    ModelEngine engine{loader, [this](LogLevel level, const std::string& line) {
                           std::lock_guard lock(logMutex);
                           log.push_back((level == LogLevel::Error ? "E " : "I ") + line);
                       }};

    std::future<runtime::Status> load(const std::string& tier, const std::string& folder) {
        auto promise = std::make_shared<std::promise<runtime::Status>>();
        engine.load(tier, folder, [promise](runtime::Status s) { promise->set_value(std::move(s)); });
        return promise->get_future();
    }
    std::future<runtime::Result<std::string>> generate(const std::string& prompt, int maxTokens = 8) {
        auto promise = std::make_shared<std::promise<runtime::Result<std::string>>>();
        engine.generate(prompt, maxTokens,
                        [promise](runtime::Result<std::string> r) { promise->set_value(std::move(r)); });
        return promise->get_future();
    }
    std::future<runtime::Result<std::string>> generate(ChatPrompt prompt, int maxTokens) {
        auto promise = std::make_shared<std::promise<runtime::Result<std::string>>>();
        engine.generate(std::move(prompt), maxTokens,
                        [promise](runtime::Result<std::string> r) { promise->set_value(std::move(r)); });
        return promise->get_future();
    }
    std::vector<std::string> takeLog() {
        engine.snapshot(); // lets queued completions log first
        std::lock_guard lock(logMutex);
        return std::exchange(log, {});
    }
};

// What the runtime itself generates for a prompt by plain greedy decoding, to compare the engine's
// answers (copy-aware) with.
std::string expected(const std::string& folder, const std::string& prompt, int maxTokens = 8) {
    FileTokenizerLoader loader;
    auto container = *ModelContainer::load(folder, loader, {.threads = 1, .copyAwareDecoding = false});
    return container->perform([&](const ModelContext& context) {
        const auto ids = encodePrompt(*context.tokenizer, prompt);
        GenerateParameters parameters;
        parameters.maxTokens = maxTokens;
        auto iterator = std::move(*TokenIterator::create(context.model, ids, parameters));
        std::string text;
        (void)generate(iterator, int(ids.size()), context, [&](const GenerationEvent& e) {
            text += e.text;
            return true;
        });
        return text;
    });
}

// A chat prompt whose system turn is the shared prefix.
ChatPrompt framed(const std::string& system, const std::string& user) {
    ChatPrompt prompt;
    const auto marker = [&](const std::string& token) {
        prompt.markers.push_back({prompt.text.size(), token.size()});
        prompt.text += token;
    };
    marker("<|im_start|>");
    prompt.text += "system\n" + system;
    marker("<|im_end|>");
    prompt.text += "\n";
    marker("<|im_start|>");
    prompt.sharedPrefix = prompt.text.size();
    prompt.text += "user\n" + user;
    marker("<|im_end|>");
    prompt.text += "\n";
    marker("<|im_start|>");
    prompt.text += "assistant\n";
    return prompt;
}

// What plain greedy decoding gives for a prompt run in two passes, its shared prefix and then the rest.
std::string expectedInParts(const std::string& folder, const ChatPrompt& prompt, int maxTokens) {
    FileTokenizerLoader loader;
    auto container = *ModelContainer::load(folder, loader, {.threads = 1, .copyAwareDecoding = false});
    return container->perform([&](const ModelContext& context) {
        const auto ids = encodePrompt(*context.tokenizer, prompt);
        ChatPrompt head{prompt.text.substr(0, prompt.sharedPrefix), {}};
        for (const TextSpan& marker : prompt.markers)
            if (marker.offset < prompt.sharedPrefix) head.markers.push_back(marker);
        const std::size_t split = encodePrompt(*context.tokenizer, head).size();
        const GreedyRun run = greedyInParts(*context.model, ids, split, std::size_t(maxTokens));
        return context.tokenizer->decode(run.tokens);
    });
}

class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(fs::temp_directory_path() / ("qv-engine-" + std::to_string(::getpid()) + "-" + name)) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string copyOf(const std::string& model) const {
        for (const auto& entry : fs::directory_iterator(fixture(model)))
            fs::copy(entry.path(), path_ / entry.path().filename());
        return path_.string();
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

} // namespace

TEST(ModelEngine, LoadsGeneratesAndLogs) {
    Harness h;
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    auto text = h.generate("hello");
    ASSERT_TRUE(text.get().ok());
    const auto snapshot = h.engine.snapshot();
    EXPECT_EQ(snapshot.loadedTier, "flash");
    EXPECT_EQ(snapshot.loadedDirectory, fixture("qwen3-f32"));
    EXPECT_EQ(snapshot.generationCount, 1);
    const std::string want = expected(fixture("qwen3-f32"), "hello");
    EXPECT_EQ(h.takeLog(),
              (std::vector<std::string>{
                  "I engine: load begin tier=flash (replacing none)",
                  "I engine: load done tier=flash",
                  "I engine: generate begin tier=flash promptChars=5 maxTokens=8",
                  "I engine: generate end tier=flash outChars=" + std::to_string(characterCount(want)),
              }));
    auto again = h.generate("hello");
    EXPECT_EQ(again.get().value(), want);
    h.takeLog();

    // The loaded tier again: at once, nothing logged, even from another folder.
    ASSERT_TRUE(h.load("flash", fixture("llama-f16")).get().ok());
    EXPECT_TRUE(h.takeLog().empty());
    EXPECT_EQ(h.engine.snapshot().loadedDirectory, fixture("qwen3-f32"));
}

// Both polish tiers load by folder, the default one's hybrid and the light one's Llama, and answer with
// the tokens of plain greedy decoding though the engine drafts by prompt lookup. The prompt repeats
// itself, so that lookup finds drafts to check. Takes in a row on one loaded model each start from
// nothing: no key, value, convolution window or recurrent state of a take reaches the next.
TEST(ModelEngine, LoadsBothTiersByFolder) {
    Harness h;
    const std::string prompt = "<|im_start|>user\nsay it again: 1234 hello world<|im_end|>\n"
                               "<|im_start|>assistant\nsay it again: 1234 hello";
    const std::string other = "<|im_start|>user\nsomething else<|im_end|>\n<|im_start|>assistant\n";
    for (const auto& [tier, model] : {std::pair{"flash", "qwen35-q4"}, {"light", "minicpm5-q4"}}) {
        ASSERT_TRUE(h.load(tier, fixture(model)).get().ok()) << model;
        const std::string want = expected(fixture(model), prompt, 16);
        EXPECT_EQ(h.generate(prompt, 16).get().value(), want) << model;
        EXPECT_EQ(h.engine.snapshot().loadedTier, tier);
        EXPECT_EQ(h.generate(other, 16).get().value(), expected(fixture(model), other, 16)) << model;
        EXPECT_EQ(h.generate(prompt, 16).get().value(), want) << model << ", after another take";
    }
}

// Every fixture: copy-aware decoding, on in the engine, changes no token.
TEST(ModelEngine, CopyAwareAnswersAreThePlainOnes) {
    const std::string prompt = "the cafe the cafe the";
    for (const auto& model : fixtureModels()) {
        Harness h;
        ASSERT_TRUE(h.load("flash", fixture(model)).get().ok()) << model;
        EXPECT_EQ(h.generate(prompt, 12).get().value(), expected(fixture(model), prompt, 12)) << model;
    }
}

// A prompt's shared prefix (the system turn) runs once per loaded model and system turn; the prompts
// after it that begin with it run their own tokens only, and answer as both parts run on one cache do.
// Loading again forgets what was kept.
TEST(ModelEngine, KeepsTheSharedPrefixForThePromptsAfter) {
    const ChatPrompt first = framed("tidy it", "so we meet at 9"), second = framed("tidy it", "then lunch"),
                     other = framed("shorten it", "so we meet at 9");
    for (const auto* model : {"qwen35-q4", "minicpm5-q4", "qwen3-q4"}) {
        Harness h;
        ASSERT_TRUE(h.load("flash", fixture(model)).get().ok()) << model;
        struct Step {
            const ChatPrompt* prompt;
            const char* prefix; // what the log says of it
        };
        const Step steps[] = {{&first, "run"}, {&second, "kept"}, {&other, "run"}, {&first, "kept"}};
        for (const Step& step : steps) {
            h.takeLog();
            EXPECT_EQ(h.generate(*step.prompt, 10).get().value(),
                      expectedInParts(fixture(model), *step.prompt, 10))
                << model;
            const auto log = h.takeLog();
            ASSERT_EQ(log.size(), 3u) << model;
            EXPECT_EQ(log[1].rfind(std::string("I engine: prompt prefix ") + step.prefix + " tokens=", 0), 0u)
                << model << ": " << log[1];
        }
        h.engine.unload();
        ASSERT_TRUE(h.load("flash", fixture(model)).get().ok()) << model;
        h.takeLog();
        EXPECT_EQ(h.generate(second, 10).get().value(), expectedInParts(fixture(model), second, 10)) << model;
        EXPECT_EQ(h.takeLog()[1].rfind("I engine: prompt prefix run tokens=", 0), 0u) << model;
    }
}

// A prefix prepared ahead (while the user speaks) serves the prompt that comes after; without a loaded
// model preparing does nothing.
TEST(ModelEngine, PreparesTheSharedPrefixAhead) {
    Harness h;
    h.engine.prepare(framed("tidy it", ""));
    EXPECT_TRUE(h.takeLog().empty());
    ASSERT_TRUE(h.load("flash", fixture("qwen35-q4")).get().ok());
    h.takeLog();
    h.engine.prepare(framed("tidy it", ""));
    // The log line comes when the preparing thread is done with it.
    std::vector<std::string> log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log.empty() && std::chrono::steady_clock::now() < deadline) {
        log = h.takeLog();
        if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("I engine: prompt prefix run tokens=", 0), 0u) << log[0];
    const ChatPrompt prompt = framed("tidy it", "so we meet at 9");
    EXPECT_EQ(h.generate(prompt, 10).get().value(), expectedInParts(fixture("qwen35-q4"), prompt, 10));
    log = h.takeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].rfind("I engine: prompt prefix kept tokens=", 0), 0u) << log[1];
}

TEST(ModelEngine, MissingConfigLeavesTheLoadedModel) {
    Harness h;
    TempFolder empty("empty");
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    const auto status = h.load("pro", empty.path()).get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Polish tier 'pro' is not on disk.");
    EXPECT_EQ(h.engine.snapshot().loadedTier, "flash");
    EXPECT_TRUE(h.generate("hi").get().ok());
}

TEST(ModelEngine, FailedLoadDropsEverything) {
    Harness h;
    TempFolder broken("broken");
    const std::string folder = broken.copyOf("qwen3-f32");
    std::ofstream(folder + "/config.json") << R"({"model_type": "mamba"})";
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    h.takeLog();
    const auto status = h.load("pro", folder).get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Polish model load failed: unsupported model_type \"mamba\"");
    const auto snapshot = h.engine.snapshot();
    EXPECT_FALSE(snapshot.loadedTier || snapshot.hasContainer || snapshot.loadedDirectory);
    EXPECT_EQ(h.takeLog(), (std::vector<std::string>{
                               "I engine: load begin tier=pro (replacing flash)",
                               "E engine: load THREW tier=pro: unsupported model_type \"mamba\"",
                           }));
    const auto text = h.generate("hi").get();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "Polish model load failed: no model loaded");
    EXPECT_EQ(text.errorCode(), kLoadFailed);
    EXPECT_TRUE(h.takeLog().empty());
    EXPECT_EQ(h.engine.snapshot().generationCount, 0);
}

// Running out of memory, in a load or in a generation, fails that call like any other failure
// instead of ending the program; the engine carries on.
TEST(ModelEngine, RunningOutOfMemoryIsAnError) {
    Harness h;
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    h.loader->outOfMemory = true;
    const auto text = h.generate("hello").get();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "not enough memory");
    EXPECT_EQ(h.engine.snapshot().generationCount, 0);

    const auto status = h.load("pro", fixture("llama-f16")).get();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Polish model load failed: not enough memory");
    EXPECT_FALSE(h.engine.snapshot().hasContainer);

    h.loader->outOfMemory = false;
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    EXPECT_TRUE(h.generate("hello").get().ok());
    EXPECT_EQ(h.engine.snapshot().generationCount, 1);
}

TEST(ModelEngine, EmptyAnswerCountsAFailedGenerationDoesNot) {
    Harness h;
    TempFolder folder("eos");
    const std::string path = folder.copyOf("qwen3-f32");
    // The model's first greedy token for this prompt becomes its end: the stream holds no text.
    const Reference ref = readReference("qwen3-f32");
    auto tokenizer = *BpeTokenizer::fromFolder(path);
    const std::string prompt = tokenizer->decode(ref.prompt);
    ASSERT_EQ(tokenizer->encode(prompt), ref.prompt);
    std::ofstream(path + "/generation_config.json") << R"({"eos_token_id": )" << ref.greedy[0] << "}";
    ASSERT_TRUE(h.load("flash", path).get().ok());
    const auto text = h.generate(prompt).get();
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "");
    EXPECT_EQ(h.engine.snapshot().generationCount, 1);

    const auto failed = h.generate("").get(); // no tokens to run
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(h.engine.snapshot().generationCount, 1);
}

TEST(ModelEngine, UnloadIsHarmlessAndForcesARealLoad) {
    Harness h;
    h.engine.unload();
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    h.engine.unload();
    h.engine.unload();
    EXPECT_FALSE(h.engine.snapshot().loadedTier);
    h.takeLog();
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    EXPECT_EQ(h.takeLog().front(), "I engine: load begin tier=flash (replacing none)");
}

TEST(ModelEngine, GenerateDuringALoadRunsOnThePreviousModel) {
    Harness h;
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    h.loader->loadGate.close();
    auto loading = h.load("pro", fixture("llama-f16"));
    h.loader->loadGate.awaitWaiter();
    const auto text = h.generate("hello").get();
    EXPECT_EQ(text.value(), expected(fixture("qwen3-f32"), "hello"));
    h.loader->loadGate.open();
    ASSERT_TRUE(loading.get().ok());
    EXPECT_EQ(h.generate("hello").get().value(), expected(fixture("llama-f16"), "hello"));
}

TEST(ModelEngine, UnloadDuringAGenerationLetsItFinish) {
    Harness h;
    ASSERT_TRUE(h.load("flash", fixture("qwen3-f32")).get().ok());
    h.takeLog();
    h.loader->encodeGate.close();
    auto running = h.generate("hello");
    h.loader->encodeGate.awaitWaiter();
    h.engine.unload();
    EXPECT_FALSE(h.engine.snapshot().hasContainer);
    h.loader->encodeGate.open();
    EXPECT_EQ(running.get().value(), expected(fixture("qwen3-f32"), "hello"));
    const auto log = h.takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].rfind("I engine: generate end tier=? outChars=", 0), 0u) << log[1];
    EXPECT_EQ(h.engine.snapshot().generationCount, 1);
}

TEST(ModelEngine, CharacterCountIsGraphemes) {
    EXPECT_EQ(characterCount(""), 0);
    EXPECT_EQ(characterCount("hello"), 5);
    EXPECT_EQ(characterCount("cafe\u0301"), 4);
    EXPECT_EQ(characterCount("👍🏽中"), 2);
}
