/*
 * Checks the engine wrapper against the runtime's own engine on tiny fixture models: loading,
 * generating, failing, unloading and destruction. The helpers turn each asynchronous call into a
 * blocking one by running an event loop until its completion arrives, and they record the thread
 * it arrived on. Expected texts come from a second runtime engine loaded from the same folder, so
 * the random weights need no stored answers.
 */
#include "LmFixtures.h"
#include "LogCapture.h"
#include "quorvel/core/polish/PolishEngine.h"

#include "quorvel/lm/ModelEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::LogCapture;

namespace {

QString fixture(const char* model) {
    return quorvel::test::lmFixture(model);
}

struct Delivery {
    PolishEngineOutcome outcome;
    // Stays null when no completion arrived, so a timeout also fails the thread checks.
    QThread* thread = nullptr;
};

// Runs the main event loop until `start`'s completion arrives; the timeout only guards a hang.
Delivery await(const std::function<void(PolishEngine::Done)>& start) {
    std::optional<Delivery> delivery;
    QEventLoop loop;
    start([&](PolishEngineOutcome outcome) {
        delivery = Delivery{std::move(outcome), QThread::currentThread()};
        loop.quit();
    });
    // The loop is the timer's context object, so a timer still waiting goes away with the loop
    // when the helper returns.
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    // A completion delivered inside `start` has already called quit(), which does nothing on a
    // loop that is not running; entering the loop then would sit out the full minute.
    if (!delivery) loop.exec();
    if (!delivery) ADD_FAILURE() << "no completion delivered";
    return delivery.value_or(Delivery{{u"timed out"_s, {}}, nullptr});
}

Delivery load(PolishEngine& engine, const QString& tier, const QString& folder) {
    return await([&](PolishEngine::Done done) { engine.load(tier, folder, std::move(done)); });
}

Delivery generate(PolishEngine& engine, const QString& prompt, int maxTokens) {
    return await([&](PolishEngine::Done done) { engine.generate(prompt, maxTokens, std::move(done)); });
}

using quorvel::test::runtimeAnswer;

} // namespace

TEST(PolishEngineTest, LoadThenGenerateDeliversTheTextOnTheMainThread) {
    LogCapture log;
    PolishEngine engine;
    const auto loaded = load(engine, u"flash"_s, fixture("qwen3-f32"));
    ASSERT_TRUE(loaded.outcome.ok()) << loaded.outcome.error->toStdString();
    EXPECT_EQ(loaded.thread, QThread::currentThread());

    const auto answer = generate(engine, u"hello"_s, 8);
    ASSERT_TRUE(answer.outcome.ok()) << answer.outcome.error->toStdString();
    EXPECT_EQ(answer.thread, QThread::currentThread());
    // The reference engine gets an empty log callback, so its lines do not mix with the captured
    // ones compared below.
    const std::string want = runtimeAnswer(fixture("qwen3-f32"), "hello", 8);
    EXPECT_EQ(answer.outcome.text.toStdString(), want);

    const auto snapshot = engine.snapshot();
    EXPECT_EQ(snapshot.loadedTier, u"flash"_s);
    EXPECT_EQ(snapshot.loadedDirectory, fixture("qwen3-f32"));
    EXPECT_TRUE(snapshot.hasContainer);
    EXPECT_EQ(snapshot.generationCount, 1);
    // The whole log is compared, in order: promptChars=5 is the length of "hello", maxTokens=8 is
    // the argument passed above, and outChars is counted from the reference text.
    EXPECT_EQ(log.take(),
              (QStringList{
                  u"I engine: load begin tier=flash (replacing none)"_s,
                  u"I engine: load done tier=flash"_s,
                  u"I engine: generate begin tier=flash promptChars=5 maxTokens=8"_s,
                  u"I engine: generate end tier=flash outChars=%1"_s.arg(lm::characterCount(want)),
              }));
}

// The two tiers' model folders, the default one's hybrid and the light one's Llama, load by folder and
// polish; copy-aware decoding is on and gives plain greedy decoding's text.
TEST(PolishEngineTest, BothTiersLoadByFolder) {
    PolishEngine engine;
    // The user's text repeats itself and the answer is already begun with the same words, which
    // gives copy-aware decoding something to copy.
    const std::string prompt = "<|im_start|>system\nClean up.<|im_end|>\n<|im_start|>user\nthe cafe the cafe"
                               "<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\nthe cafe";
    // One engine serves both rounds, so the second load also replaces a model that is in use.
    for (const auto& [tier, model] : {std::pair{u"flash"_s, "qwen35-q4"}, {u"light"_s, "minicpm5-q4"}}) {
        ASSERT_TRUE(load(engine, tier, fixture(model)).outcome.ok()) << model;
        EXPECT_EQ(engine.loadedTier(), tier);
        const auto answer = generate(engine, QString::fromStdString(prompt), 12);
        ASSERT_TRUE(answer.outcome.ok()) << model << ": " << answer.outcome.error->toStdString();
        // The reference turns copy-aware decoding off, so equal texts show that the shortcut does
        // not change the output.
        EXPECT_EQ(answer.outcome.text.toStdString(),
                  runtimeAnswer(fixture(model), prompt, 12, {.copyAwareDecoding = false}))
            << model;
    }
}

TEST(PolishEngineTest, AMissingTierFolderFailsAndKeepsTheLoadedModel) {
    PolishEngine engine;
    QTemporaryDir empty;
    ASSERT_TRUE(load(engine, u"flash"_s, fixture("llama-f16")).outcome.ok());
    // Two kinds of missing: a folder that exists but holds no model, and a path that does not
    // exist. Both must give the same error.
    for (const QString& folder : QStringList{empty.path(), empty.path() + u"/gone"_s}) {
        const auto failed = load(engine, u"pro"_s, folder);
        EXPECT_EQ(failed.outcome.error, u"Polish tier 'pro' is not on disk."_s) << folder.toStdString();
        EXPECT_EQ(failed.thread, QThread::currentThread());
    }
    // A failed load must not cost the user the working model: the earlier tier is still reported
    // and still answers.
    EXPECT_EQ(engine.loadedTier(), u"flash"_s);
    EXPECT_TRUE(generate(engine, u"hi"_s, 4).outcome.ok());
}

TEST(PolishEngineTest, UnloadEmptiesTheEngineAndTheNextLoadReallyLoads) {
    LogCapture log;
    PolishEngine engine;
    ASSERT_TRUE(load(engine, u"flash"_s, fixture("qwen3-q4")).outcome.ok());
    ASSERT_TRUE(generate(engine, u"hi"_s, 4).outcome.ok());
    engine.unload();
    // The second call meets an engine that is already empty and must change nothing.
    engine.unload();
    const auto snapshot = engine.snapshot();
    EXPECT_EQ(snapshot.loadedTier, std::nullopt);
    EXPECT_EQ(snapshot.loadedDirectory, std::nullopt);
    EXPECT_FALSE(snapshot.hasContainer);
    // The count covers the engine's lifetime, so unloading does not set it back.
    EXPECT_EQ(snapshot.generationCount, 1);

    // Asking an empty engine must deliver an error through the normal completion, not leave the
    // caller waiting.
    const auto empty = generate(engine, u"hi"_s, 4);
    EXPECT_EQ(empty.outcome.error, u"Polish model load failed: no model loaded"_s);
    // Discards the lines logged so far, so the comparison below sees only the reload.
    log.take();
    ASSERT_TRUE(load(engine, u"flash"_s, fixture("qwen3-q4")).outcome.ok());
    // "replacing none" shows that the unload really emptied the engine, although the tier and
    // folder are the same as before.
    EXPECT_EQ(log.take(), (QStringList{u"I engine: load begin tier=flash (replacing none)"_s,
                                       u"I engine: load done tier=flash"_s}));
}

// A completion still pending when the engine goes away is dropped, not run on a dead engine.
TEST(PolishEngineTest, DestroyingTheEngineDropsPendingCompletions) {
    bool called = false;
    {
        PolishEngine engine;
        // The scope ends before the event loop has run, so the completion cannot have been
        // delivered while the engine was alive.
        engine.load(u"flash"_s, fixture("qwen3-f32"), [&](PolishEngineOutcome) { called = true; });
    }
    // Gives a completion left in the queue its chance to run; without this the flag would stay
    // false whether or not it was dropped.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}
