/*
 * Checks when an update is offered and how a started model download gets its data. A real backend
 * process serves a packed flash tier of version 7, while the application updater is a recorder and
 * the clock moves only when a test advances it. A test installs tiers locally, sets the backend's
 * address in the environment, creates a controller and waits for its first manifest before looking
 * at what it offers. The address has to be set before the controller is created, since it fetches
 * at once.
 */
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "ManualClock.h"
#include "TierFixtures.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/models/UpdateController.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::BackendServerProcess;
using quorvel::test::waitUntil;
using quorvel::test::writeAll;

namespace {

// Does nothing on its own: it counts the calls and keeps the observer, so a test can give the
// updater's answers itself and at the moment it chooses.
class RecordingUpdater final : public AppUpdater {
public:
    void start(Observer observer) override {
        observer_ = std::move(observer);
        ++starts;
    }
    void checkForUpdates() override { ++checks; }
    QString explanation() const override { return {}; }

    Observer observer_;
    int starts = 0;
    int checks = 0;
};

class UpdateControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively());
        // Created only now: its installer thread sweeps (and so recreates) the models folder at once,
        // which would race the removal above.
        downloads_.emplace();
        quorvel::test::writeModelFolder(dir_.path() + u"/flash"_s, 200'000, 2);
        // Puts the archive and the manifest that lists it into served(). Version "7" is what the
        // installed versions in the tests are measured against.
        flash_ = quorvel::test::packTier(dir_.path() + u"/flash"_s, u"flash"_s, u"7"_s, served());
    }
    // The environment belongs to the whole process, so an address left set would reach the next
    // test.
    void TearDown() override { qunsetenv("QUORVEL_BACKEND_URL"); }

    QString served() const { return dir_.path() + u"/served"_s; }
    static void useBackend(const QString& url) { qputenv("QUORVEL_BACKEND_URL", url.toUtf8()); }

    // An installed tier of the given version; without weights it is listed but not deployed.
    static void installLocally(const QString& tier, const QString& version, bool withWeights = true) {
        // Calling this again for the same tier replaces its manifest entry, which is how a test
        // plays a finished update. Files from an earlier call stay, so a case without weights
        // needs a cleared folder first.
        const QString folder = ModelPaths::llm() + u'/' + tier;
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeAll(folder + u"/config.json"_s, "{}"));
        if (withWeights) {
            ASSERT_TRUE(writeAll(folder + u"/model.safetensors"_s, "w"));
        }
        ASSERT_TRUE(TierManifest::upsert(tier, u"Name"_s, version, std::nullopt));
    }

    std::unique_ptr<UpdateController> controller() {
        // The controller gets pointers to fixture members and must be gone before they are; the
        // tests hold it in a local variable for that. A new one starts without a remote manifest.
        return std::make_unique<UpdateController>(
            UpdateControllerEnvironment{&updater_, &clock_, &*downloads_});
    }
    // The controller's own fetch at start has answered.
    static void waitForManifest(UpdateController& c) {
        // Passes at once if a manifest is already held, so it can wait only for a controller's
        // first one. A later fetch has to be recognised by its effect.
        ASSERT_TRUE(waitUntil([&] { return c.lastRemoteManifest().has_value(); }));
    }

    QTemporaryDir dir_;
    RemoteTier flash_;
    RecordingUpdater updater_;
    test::ManualClock clock_;
    // Declared last and so destroyed first, while the temporary folder it may still read from
    // exists.
    std::optional<LLMDownloadManager> downloads_;
};

TEST_F(UpdateControllerTest, AnInstalledTierWithAnotherVersionIsAnUpdate) {
    struct Case {
        const char* name;
        std::function<void()> install;
        std::set<QString> updates;
    };
    // Any difference in version counts, not just a higher number: with 7 on offer, an installed 6
    // and an installed 8 are both updates. A tier that is not deployed or not in the remote
    // manifest is none.
    const Case cases[] = {
        {"flash installed, older", [] { installLocally(u"flash"_s, u"6"_s); }, {u"flash"_s}},
        {"flash installed, newer", [] { installLocally(u"flash"_s, u"8"_s); }, {u"flash"_s}},
        {"flash the same version", [] { installLocally(u"flash"_s, u"7"_s); }, {}},
        {"flash without weights", [] { installLocally(u"flash"_s, u"6"_s, false); }, {}},
        {"light installed, not offered", [] { installLocally(u"light"_s, u"0.1"_s); }, {}},
        {"nothing installed", [] {}, {}},
    };
    BackendServerProcess server(served());
    useBackend(server.url().toString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away both the tier folders and their manifest, so the case starts with nothing
        // installed. The served files lie elsewhere and stay.
        ASSERT_TRUE(QDir(ModelPaths::llm()).removeRecursively());
        c.install();
        // A new controller for each case, so that the fetch and the comparison run again with what
        // is installed now.
        const auto updates = controller();
        waitForManifest(*updates);
        EXPECT_EQ(updates->modelUpdatesAvailable(), c.updates);
        EXPECT_EQ(updates->anythingAvailable(), !c.updates.empty());
    }
}

TEST_F(UpdateControllerTest, AManifestOfOtherTiersOffersNothing) {
    // Overwrites the manifest packed in SetUp, which listed flash 7 and would have made the
    // installed 6 an update. It still has to parse, or the wait below would fail.
    ASSERT_TRUE(
        writeAll(served() + u"/manifest.json"_s, R"({"schema":1,"tiers":{"pro":{"version":"9","key":"k",
        "bytes":1,"sha256":"a","displayName":"Pro"}}})"));
    installLocally(u"flash"_s, u"6"_s);
    BackendServerProcess server(served());
    useBackend(server.url().toString());
    const auto updates = controller();
    waitForManifest(*updates);
    EXPECT_TRUE(updates->modelUpdatesAvailable().empty());
}

// Offline at start nothing is known; the daily check, a day later, finds the update.
TEST_F(UpdateControllerTest, TheDailyCheckFetchesTheManifestAgain) {
    installLocally(u"flash"_s, u"6"_s);
    useBackend(u"http://127.0.0.1:9/"_s); // discard port: nothing answers
    const auto updates = controller();
    QCoreApplication::processEvents();
    // Comparing without a remote manifest must give no updates, and not treat the installed tier
    // as outdated.
    updates->refreshModelDiff();
    EXPECT_TRUE(updates->modelUpdatesAvailable().empty());

    // Started only after the failed first fetch, so its request log holds nothing but the daily
    // checks.
    BackendServerProcess server(served());
    // The controller exists already, so this works only because the address is read for each fetch
    // and not kept from the start.
    useBackend(server.url().toString());
    // One minute short of the interval nothing may be requested; the minute added below completes
    // it.
    clock_.advance(UpdateController::recheckInterval - std::chrono::minutes(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.takeRequests().isEmpty());
    clock_.advance(std::chrono::minutes(1));
    waitForManifest(*updates);
    EXPECT_EQ(updates->modelUpdatesAvailable(), std::set<QString>{u"flash"_s});

    installLocally(u"flash"_s, u"7"_s); // the update is installed: it stays listed until a refresh
    EXPECT_EQ(updates->modelUpdatesAvailable(), std::set<QString>{u"flash"_s});
    // A second full interval shows that the check repeats. The manifest from the first one is
    // still held, so the test waits for the update to disappear from the list.
    clock_.advance(UpdateController::recheckInterval);
    ASSERT_TRUE(waitUntil([&] { return updates->modelUpdatesAvailable().empty(); }));
    EXPECT_EQ(server.takeRequests(),
              (QStringList{u"GET /v1/manifest -> 200"_s, u"GET /v1/manifest -> 200"_s}));
}

// A cached manifest may name an archive the backend has replaced since: the download takes the
// entry of a fresh manifest, so the new archive verifies against its own digest.
TEST_F(UpdateControllerTest, AStartedDownloadUsesAFreshManifestAndTheCacheOnlyOffline) {
    BackendServerProcess server(served());
    useBackend(server.url().toString());
    const auto updates = controller();
    waitForManifest(*updates);
    // Repacks flash as version 8 over the served files while the controller still holds the
    // manifest of version 7.
    quorvel::test::writeModelFolder(dir_.path() + u"/flash"_s, 300'000, 3);
    const RemoteTier replaced =
        quorvel::test::packTier(dir_.path() + u"/flash"_s, u"flash"_s, u"8"_s, served());
    // Guards the test itself: with equal digests, a download using the cached entry would pass as
    // well.
    ASSERT_NE(updates->lastRemoteManifest()->tier(u"flash"_s)->sha256, replaced.sha256);
    // Drops the fetch made at start, so the list compared below holds only what the download
    // caused.
    server.takeRequests();

    // The outer optional tells whether the callback has run, the inner one is its message, with
    // nothing meaning that the download was started.
    std::optional<std::optional<QString>> answer;
    updates->startTierDownload(u"flash"_s, [&](std::optional<QString> message) { answer = message; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    // The answer comes when the download starts, not when it ends, so the end is awaited
    // separately. Stopping at failed too lets a broken download fail at the caption check instead
    // of running into the timeout.
    ASSERT_TRUE(waitUntil([&] {
        const auto s = downloads_->state(u"flash"_s);
        return s && (s->phase == LLMDownloadManager::Phase::ready ||
                     s->phase == LLMDownloadManager::Phase::failed);
    }));
    EXPECT_EQ(downloads_->state(u"flash"_s)->caption, u"Ready"_s);
    EXPECT_EQ(TierManifest::load()->tiers.at(u"flash"_s).version, u"8"_s);
    // The order matters as well: the manifest is fetched before the archive.
    EXPECT_EQ(server.takeRequests(),
              (QStringList{u"GET /v1/manifest -> 200"_s, u"GET /v1/model/flash -> 200"_s}));

    // Offline: the cached entry is used, and the download itself reports the failure.
    useBackend(u"http://127.0.0.1:9/"_s);
    // Without the reset the old answer would end the next wait before the callback has run.
    answer.reset();
    updates->startTierDownload(u"flash"_s, [&](std::optional<QString> message) { answer = message; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
    // The phase is still ready from the first download, so only failed may end this wait.
    ASSERT_TRUE(
        waitUntil([&] { return downloads_->state(u"flash"_s)->phase == LLMDownloadManager::Phase::failed; }));

    // Offline without a cache, or a tier the manifest does not list: the pane's message.
    const auto fresh = controller();
    for (const QString& tier : {u"flash"_s, u"pro"_s}) {
        answer.reset();
        fresh->startTierDownload(tier, [&](std::optional<QString> message) { answer = message; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, u"Couldn't reach the update server"_s);
    }
}

TEST_F(UpdateControllerTest, TheUpdatersAnswersSetTheApplicationFlag) {
    // With no backend there are no model updates, so anythingAvailable() below can be true only
    // through the application flag.
    useBackend(u"http://127.0.0.1:9/"_s);
    const auto updates = controller();
    // The controller starts the updater while it is being created, which is why the observer is
    // there to be called below.
    EXPECT_EQ(updater_.starts, 1);
    updates->checkForAppUpdates();
    EXPECT_EQ(updater_.checks, 1);
    updater_.observer_.updateFound();
    EXPECT_TRUE(updates->appUpdateAvailable());
    EXPECT_TRUE(updates->anythingAvailable());
    // A later answer takes the flag back; it does not stay set once an update was found.
    updater_.observer_.noUpdateFound();
    EXPECT_FALSE(updates->appUpdateAvailable());
}

// On Linux the package manager updates the application: the shipped updater never finds one.
TEST_F(UpdateControllerTest, ThePackageManagerUpdaterFindsNoUpdate) {
    PackageManagerUpdater updater;
    int found = 0, none = 0;
    // The observer's callbacks are given by position, first for an update found and then for none
    // found.
    updater.start({[&] { ++found; }, [&] { ++none; }});
    updater.checkForUpdates();
    EXPECT_EQ(none, 0); // never inside the call
    // The answer arrives through the event loop, so it needs a wait that processes events.
    ASSERT_TRUE(waitUntil([&] { return none == 1; }));
    EXPECT_EQ(found, 0);
    EXPECT_EQ(updater.explanation(), u"Quorvel is updated by your system's package manager."_s);
}

} // namespace
