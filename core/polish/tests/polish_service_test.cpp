/*
 * Runs PolishService takes against fixture models installed on disk, and checks the path, text,
 * stages and load details they report. Each test starts with no models folder, installs fixtures
 * as tiers where it needs them, and puts takes through polish(), which calls process() and waits
 * for the result while it records the stages. Expected model answers are not written out:
 * polishedBy() works them out from the same fixture, category, style and clean-up level. Because
 * the manifest lives on disk, a fixture has to be installed before the service is made or before
 * the manifest is loaded for setManifest().
 */
#include "CoreTestSupport.h"
#include "LmFixtures.h"
#include "LogCapture.h"
#include "TarGzBuilder.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/LLMInstaller.h"
#include "quorvel/core/polish/PolishService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::lmFixture;
using quorvel::test::LogCapture;
using quorvel::test::polishedBy;
using quorvel::test::waitUntil;
using quorvel::test::writeAll;

namespace quorvel {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PolishResult. It shapes the text of failed comparisons only.
void PrintTo(const PolishResult& r, std::ostream* os) {
    *os << '{' << r.path.toStdString() << " \"" << r.text.toStdString() << "\" ran=" << r.modelRan
        << " tier=" << r.tier.toStdString() << " cold=" << r.loadWasCold << " load=" << r.loadMs
        << " generate=" << r.generateMs << '}';
}
} // namespace quorvel

namespace {

// The default raw text. A fall-back returns it unchanged, so a test that wants proof of a model's
// answer first checks that the expected text differs from it.
const QString transcript = u"so um I think we should ship it on friday"_s;

// What one take reported: the stages in the order of their callbacks, then the final result.
struct Outcome {
    std::vector<PolishStage> stages;
    PolishResult result;
};

// Makes the asynchronous process() look like a plain call. `alsoOnStage` runs inside the stage
// callback, once the stage is recorded, so a test can change the service at an exact point of the
// take.
Outcome polish(PolishService& service, const QString& raw = transcript, bool enabled = true,
               CleanupLevel cleanup = CleanupLevel::light,
               const std::function<void(PolishStage)>& alsoOnStage = {}) {
    Outcome outcome;
    bool finished = false;
    service.process(
        raw, TextCategory::other, TextStyle::casual, cleanup, enabled, u"en"_s,
        [&](PolishStage stage) {
            outcome.stages.push_back(stage);
            if (alsoOnStage) alsoOnStage(stage);
        },
        [&](PolishResult result) {
            outcome.result = std::move(result);
            finished = true;
        });
    // ASSERT_TRUE cannot be used in a function that returns a value; after a time-out the check
    // fails and a default result goes back to the test.
    EXPECT_TRUE(waitUntil([&] { return finished; }));
    return outcome;
}

// Copies one of the runtime's fixture models into models/llm/<tier> and lists it.
void installFixture(const char* fixture, const QString& tier) {
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(quorvel::test::copyLmFixture(fixture, ModelPaths::llm() + u'/' + tier));
    // Files alone do not make a tier usable; it must be listed too. Entries of other tiers stay,
    // so a test can install several in turn.
    ASSERT_TRUE(TierManifest::upsert(tier, u"Name"_s, u"1"_s, std::nullopt));
}

class PolishServiceTest : public ::testing::Test {
protected:
    // removeRecursively() also succeeds when the folder does not exist, so the first test needs no
    // special case.
    void SetUp() override { ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively()); }
    static std::unique_ptr<PolishService> service(const QString& tier = u"flash"_s) {
        return std::make_unique<PolishService>(QuorvelPipeline(), tier);
    }
    // A service whose active tier, the fixture installed as "flash", is loaded.
    static std::unique_ptr<PolishService> warmedService(const char* fixture) {
        // The fixture goes in first, so that the service finds the tier listed when it is made.
        installFixture(fixture, u"flash"_s);
        auto polishService = service();
        bool warmed = false;
        polishService->warmActiveTier([&] { warmed = true; });
        EXPECT_TRUE(waitUntil([&] { return warmed; }));
        return polishService;
    }
};

// Each case blocks the model in a different way and expects the raw text, a single `none` stage
// and a path naming the reason.
TEST_F(PolishServiceTest, WithoutAUsableTierTheRawTextComesBackWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool enabled;
        CleanupLevel cleanup;
        const char* path;
    };
    // The order of the checks shows in the first two cases. Neither has a tier, yet they give
    // "disabled" and "cleanupOff": the polish switch comes before the clean-up level, and both
    // come before the look for a model.
    const Case cases[] = {
        {"polish off, clean-up off", [] {}, false, CleanupLevel::off, "disabled"},
        {"clean-up off, no tier", [] {}, true, CleanupLevel::off, "cleanupOff"},
        {"no manifest", [] {}, true, CleanupLevel::medium, "notDeployed"},
        {"tier not listed", [] { installFixture("qwen3-f32", u"light"_s); }, true, CleanupLevel::light,
         "notDeployed"},
        {"no weights",
         [] {
             // The tier stays listed while its weights are gone, so this passes only if the files
             // on disk are checked as well as the manifest.
             installFixture("qwen3-f32", u"flash"_s);
             QFile::remove(ModelPaths::llm() + u"/flash/model.safetensors"_s);
         },
         true, CleanupLevel::light, "notDeployed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() runs once for the test, not once for each case, so the last case's tiers are
        // cleared here.
        ASSERT_TRUE(QDir(ModelPaths::llm()).removeRecursively());
        // Made before the case's set-up, while no manifest exists, so that "flash" stays the
        // active tier even in the case that lists only "light".
        auto polishService = service();
        c.setUp();
        polishService->setManifest(TierManifest::load()); // as the start of a take does
        const Outcome o = polish(*polishService, transcript, c.enabled, c.cleanup);
        EXPECT_EQ(o.stages, std::vector<PolishStage>{PolishStage::none});
        // The whole result is compared: besides the text and path, no cold load may be reported
        // and both times must be 0.
        EXPECT_EQ(o.result,
                  (PolishResult{transcript, false, QString::fromLatin1(c.path), u"flash"_s, false, 0, 0}));
    }
}

// With polish on, the user's vocabulary spells the transcript before anything reads it: the model's
// prompt and every fall-back (a model that fails gives the spelled text back). Polish off or clean-up
// off keeps the words exactly as they were heard.
TEST_F(PolishServiceTest, TheVocabularySpellsTheTranscriptWheneverPolishIsOn) {
    // The two texts differ only in "data frame", which the one vocabulary term joins into
    // "DataFrame".
    const QString heard = u"I loaded the data frame today"_s;
    const QString spelled = u"I loaded the DataFrame today"_s;
    struct Case {
        const char* name;
        bool deployed;
        bool enabled;
        CleanupLevel cleanup;
        const char* path;
        QString text;
    };
    // The first two cases end in different fall-backs but both give the spelled text; the last two
    // have a model in place and must still return the heard words.
    const Case cases[] = {
        {"no tier", false, true, CleanupLevel::light, "notDeployed", spelled},
        {"the model, failing", true, true, CleanupLevel::light, "generateFailed", spelled},
        {"polish off", true, false, CleanupLevel::light, "disabled", heard},
        {"clean-up off", true, true, CleanupLevel::off, "cleanupOff", heard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(ModelPaths::llm()).removeRecursively());
        if (c.deployed) installFixture("qwen3-f32", u"flash"_s);
        // Built directly because service() makes its pipeline without vocabulary terms.
        PolishService polishService(QuorvelPipeline({"DataFrame"}), u"flash"_s);
        polishService.setManifest(TierManifest::load());
        LogCapture log;
        // Unloading at the polishing stage is what makes the deployed model fail. The other cases
        // do not reach that stage, so the hook does nothing there.
        const Outcome o = polish(polishService, heard, c.enabled, c.cleanup, [&](PolishStage stage) {
            if (stage == PolishStage::polishing) polishService.unload();
        });
        EXPECT_EQ(o.result.path, QString::fromLatin1(c.path));
        EXPECT_EQ(o.result.text, c.text);
        // The log tells that the vocabulary was applied, never the words.
        const QStringList lines = log.take().filter(u"polish: vocabulary"_s);
        // Exactly one line is expected for "no tier" and for the failing model, and an empty list
        // for the two cases with polish or clean-up off.
        EXPECT_EQ(lines, c.enabled && c.cleanup != CleanupLevel::off
                             ? QStringList{u"I polish: vocabulary terms=1 changed=yes"_s}
                             : QStringList{});
    }
}

// With no manifest there is nothing to hold the tier against, so "light" stands. Once only "flash"
// is listed, asking for "light" gives "flash".
TEST_F(PolishServiceTest, AnUnlistedActiveTierGivesWayToTheManifestsDefault) {
    EXPECT_EQ(service(u"light"_s)->activeTier(), u"light"_s); // no manifest
    installFixture("qwen3-f32", u"flash"_s);
    EXPECT_EQ(service(u"light"_s)->activeTier(), u"flash"_s);
    EXPECT_EQ(service(u"flash"_s)->activeTier(), u"flash"_s);
}

// The first take loads the model (cold), the second finds it loaded; both run the real runtime and
// return what the text engine makes of its answer.
TEST_F(PolishServiceTest, AColdTakeThenAWarmOneThroughTheRuntime) {
    installFixture("qwen3-f32", u"flash"_s);
    // The reference answer is worked out apart from the service, with the same settings that
    // polish() uses by default.
    const QString expected = polishedBy(lmFixture("qwen3-f32"), transcript, TextCategory::other,
                                        TextStyle::casual, CleanupLevel::light);
    ASSERT_NE(expected, transcript); // the model's answer, not the fall-back
    auto polishService = service();
    LogCapture log;
    const Outcome cold = polish(*polishService);
    EXPECT_EQ(cold.stages, (std::vector<PolishStage>{PolishStage::warming, PolishStage::polishing}));
    EXPECT_EQ(cold.result.path, u"modelRan"_s);
    EXPECT_TRUE(cold.result.modelRan);
    EXPECT_EQ(cold.result.text, expected);
    EXPECT_TRUE(cold.result.loadWasCold);
    EXPECT_GT(cold.result.loadMs, 0);
    EXPECT_GT(cold.result.generateMs, 0);
    const QStringList lines = log.take().filter(u"polish:"_s);
    // Has to be an ASSERT, since the lines are indexed below: a begin and an end for the load,
    // then the same pair for the generation.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], u"I polish: cold load begin tier=flash"_s);
    EXPECT_TRUE(lines[1].startsWith(u"I polish: cold load done in "_s));
    EXPECT_EQ(lines[2], u"I polish: generate begin tier=flash pure=true"_s);
    // Only the start is compared, because the time that follows varies from run to run.
    EXPECT_TRUE(lines[3].startsWith(u"I polish: generate end ran=1 in "_s));

    const Outcome warm = polish(*polishService);
    EXPECT_EQ(warm.stages, std::vector<PolishStage>{PolishStage::polishing});
    EXPECT_EQ(warm.result.text, expected);
    EXPECT_FALSE(warm.result.loadWasCold);
    EXPECT_EQ(warm.result.loadMs, 0);
    // take() emptied the capture after the cold take, so this counts the warm take alone: the
    // generation's two lines and none for a load.
    EXPECT_EQ(log.take().filter(u"polish:"_s).size(), 2);
}

// The two tiers' real layouts side by side: each take runs the active tier's own folder (the light
// tier's Llama, then the default tier's hybrid), and takes in a row on one loaded model answer as a
// fresh model does, whatever the take before left in its caches and recurrent states.
TEST_F(PolishServiceTest, EachTierPolishesWithItsOwnModel) {
    installFixture("qwen35-q4", u"flash"_s);
    installFixture("minicpm5-q4", u"light"_s);
    const QString other = u"please send the report to anna before noon"_s;
    auto polishService = service(u"light"_s);
    for (const auto& [tier, model] : {std::pair{u"light"_s, "minicpm5-q4"}, {u"flash"_s, "qwen35-q4"}}) {
        SCOPED_TRACE(model);
        // "light" is active already in the first round, and setting it again still succeeds. The
        // second round is a real switch, which is why its first take must be cold again.
        ASSERT_TRUE(polishService->setActiveTier(tier));
        const auto polishedHere = [&](const QString& raw) {
            return polishedBy(lmFixture(model), raw, TextCategory::other, TextStyle::casual,
                              CleanupLevel::light);
        };
        const QString expected = polishedHere(transcript);
        EXPECT_NE(expected, transcript); // the model's answer, not the fall-back
        const Outcome cold = polish(*polishService);
        EXPECT_TRUE(cold.result.loadWasCold);
        EXPECT_TRUE(cold.result.modelRan);
        EXPECT_EQ(cold.result.tier, tier);
        EXPECT_EQ(cold.result.text, expected);
        // A different text goes between two takes of the same one. If state leaked from take to
        // take, this answer or the repeated one below would differ from the reference.
        const Outcome between = polish(*polishService, other);
        EXPECT_FALSE(between.result.loadWasCold);
        EXPECT_EQ(between.result.text, polishedHere(other));
        EXPECT_EQ(polish(*polishService).result.text, expected);
    }
}

// No earlier take has loaded anything here: warmActiveTier() alone must leave a model that
// process() can use.
TEST_F(PolishServiceTest, AWarmedTierMakesTheFirstTakeWarm) {
    auto polishService = warmedService("qwen3-f32");
    const Outcome o = polish(*polishService);
    EXPECT_FALSE(o.result.loadWasCold);
    EXPECT_TRUE(o.result.modelRan);
}

// The take's start runs the fixed part of its prompt on the warm model; the take then polishes as it
// would have without that, running its own part only.
TEST_F(PolishServiceTest, APreparedPromptServesTheTakeAfter) {
    auto polishService = warmedService("qwen35-q4");
    LogCapture log;
    polishService->prepare(TextCategory::other, TextStyle::casual, CleanupLevel::light);
    QStringList said;
    // prepare() is given no callback, so the engine's log line is the sign that the fixed part has
    // run. take() removes what it returns, hence the gathering in `said`.
    ASSERT_TRUE(waitUntil([&] {
        said += log.take();
        return !said.filter(u"engine: prompt prefix run tokens="_s).isEmpty();
    }));
    // Category, style and clean-up level match those given to prepare(), so the take's prompt
    // begins with the part already run.
    const Outcome o = polish(*polishService);
    EXPECT_EQ(o.result.text, polishedBy(lmFixture("qwen35-q4"), transcript, TextCategory::other,
                                        TextStyle::casual, CleanupLevel::light));
    // The text alone would be the same without preparation; this line shows that the prefix was
    // really reused.
    EXPECT_EQ(log.take().filter(u"engine: prompt prefix kept tokens="_s).size(), 1);
}

TEST_F(PolishServiceTest, AModelThatWillNotLoadIsLoadFailed) {
    installFixture("qwen3-f32", u"flash"_s);
    // Only the configuration is broken. The weights stay, so the tier still counts as deployed and
    // the failure comes from the load, not as "notDeployed".
    ASSERT_TRUE(writeAll(ModelPaths::llm() + u"/flash/config.json"_s, "{ not json"));
    auto polishService = service();
    LogCapture log;
    const Outcome o = polish(*polishService);
    EXPECT_EQ(o.stages, (std::vector<PolishStage>{PolishStage::warming, PolishStage::none}));
    EXPECT_EQ(o.result.path, u"loadFailed"_s);
    EXPECT_EQ(o.result.text, transcript);
    // The flag tells that this take had to load, not that the load succeeded.
    EXPECT_TRUE(o.result.loadWasCold);
    EXPECT_EQ(o.result.generateMs, 0);
    const QStringList failed =
        log.take().filter(u"polish: load FAILED tier=flash: Polish model load failed: "_s);
    EXPECT_EQ(failed.size(), 1);
    // value(0) gives an empty string for an empty list, so a missing line fails the check instead
    // of indexing out of range.
    EXPECT_TRUE(failed.value(0).startsWith(u"E "_s));
}

// The model is released while the take waits to generate: the text engine falls back to the raw text.
TEST_F(PolishServiceTest, AGenerationWithoutAModelIsGenerateFailed) {
    installFixture("qwen3-f32", u"flash"_s);
    auto polishService = service();
    // The hook runs before the generation starts, so the load has succeeded and only the
    // generation lacks its model.
    const Outcome o = polish(*polishService, transcript, true, CleanupLevel::light, [&](PolishStage stage) {
        if (stage == PolishStage::polishing) polishService->unload();
    });
    EXPECT_EQ(o.result.path, u"generateFailed"_s);
    EXPECT_FALSE(o.result.modelRan);
    EXPECT_EQ(o.result.text, transcript);
}

TEST_F(PolishServiceTest, TheActiveTierChangesOnlyToAListedOne) {
    installFixture("qwen3-f32", u"flash"_s);
    auto polishService = service();
    // A refused change returns false and leaves the active tier as it was.
    EXPECT_FALSE(polishService->setActiveTier(u"pro"_s));
    EXPECT_EQ(polishService->activeTier(), u"flash"_s);

    TierManifest listed = *TierManifest::load();
    // The copied entry still names flash's folder; without the new folder name below, "light"
    // would point at flash's files and the take could run.
    listed.tiers[u"light"_s] = listed.tiers.at(u"flash"_s);
    listed.tiers[u"light"_s].folder = u"light"_s; // listed, but no folder on disk
    polishService->setManifest(listed);
    EXPECT_TRUE(polishService->setActiveTier(u"light"_s));
    // Being listed is enough to become active, but a take still looks for the model on disk.
    EXPECT_EQ(polish(*polishService).result.path, u"notDeployed"_s);
}

// The result names the tier that was active when the take started.
TEST_F(PolishServiceTest, TheResultKeepsTheTierOfItsStart) {
    installFixture("qwen3-f32", u"flash"_s);
    installFixture("llama-f16", u"light"_s);
    auto polishService = service();
    polishService->setManifest(TierManifest::load());
    // The switch comes while flash's model is loading. The take must finish on "flash", and the
    // new tier shows only in activeTier().
    const Outcome o = polish(*polishService, transcript, true, CleanupLevel::light, [&](PolishStage stage) {
        if (stage == PolishStage::warming) polishService->setActiveTier(u"light"_s);
    });
    EXPECT_EQ(o.result.tier, u"flash"_s);
    EXPECT_TRUE(o.result.modelRan);
    EXPECT_EQ(polishService->activeTier(), u"light"_s);
}

// An update swaps a new folder in under the tier's path: the next take loads the new model instead
// of answering from the one read from the old folder.
TEST_F(PolishServiceTest, ATierFolderReplacedByAnUpdateIsLoadedAgain) {
    installFixture("qwen3-f32", u"flash"_s);
    auto polishService = service();
    // These two takes prove that the model is kept once loaded; otherwise a cold load after the
    // update would say nothing about the swap.
    ASSERT_TRUE(polish(*polishService).result.loadWasCold);
    ASSERT_FALSE(polish(*polishService).result.loadWasCold);

    const QString archive = ModelPaths::appSupport() + u"/update.tar.gz"_s;
    {
        // The inner scope ends the builder's life before the installer opens the archive.
        quorvel::test::TarGzBuilder b(archive);
        QDirIterator files(lmFixture("llama-f16"), QDir::Files);
        while (files.hasNext()) {
            files.next();
            // The archive's top folder is "llama", not the tier's name; the tier is passed to the
            // installer separately.
            b.file("llama/" + files.fileName().toUtf8(), quorvel::test::readAll(files.filePath()));
        }
        ASSERT_TRUE(b.close());
    }
    // A value that tests false means that the install succeeded.
    ASSERT_FALSE(LLMInstaller::unpackAndInstall(archive, u"flash"_s, LLMInstaller::limitsFor({})));

    const Outcome updated = polish(*polishService);
    // The tier's name and path are the same as before, so a cold load shows that the service
    // noticed the new folder behind them.
    EXPECT_TRUE(updated.result.loadWasCold);
    EXPECT_EQ(updated.stages, (std::vector<PolishStage>{PolishStage::warming, PolishStage::polishing}));
    EXPECT_EQ(updated.result.text, polishedBy(lmFixture("llama-f16"), transcript, TextCategory::other,
                                              TextStyle::casual, CleanupLevel::light));
    EXPECT_FALSE(polish(*polishService).result.loadWasCold);
}

TEST_F(PolishServiceTest, DestroyingTheServiceMidTakeCallsNothingBack) {
    installFixture("qwen3-f32", u"flash"_s);
    auto polishService = service();
    bool called = false;
    bool polishing = false;
    // Called directly, since polish() would wait for the result and the service has to go before
    // there is one.
    polishService->process(
        transcript, TextCategory::other, TextStyle::casual, CleanupLevel::light, true, u"en"_s,
        [&](PolishStage stage) { polishing = stage == PolishStage::polishing; },
        [&](PolishResult) { called = true; });
    ASSERT_TRUE(waitUntil([&] { return polishing; }));
    polishService.reset();
    // Gives any completion already queued for this thread its chance to run; without this the
    // check below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
