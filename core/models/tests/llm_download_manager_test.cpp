/*
 * Runs LLMDownloadManager against a local backend server, from the request through verifying and
 * unpacking to the entry in the tier manifest. The fixture packs two tiers into a served folder,
 * and each download test points QUORVEL_BACKEND_URL at its own server before it makes a manager.
 * Faults given to the server are used up request by request, so the order of downloads in a test
 * decides which one fails. Results are read from the states the manager reports, the server's
 * request list and the files under ModelPaths, which outlive a test and are therefore wiped before
 * the next. A last test covers the size texts used in captions.
 */
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "TarGzBuilder.h"
#include "TierFixtures.h"
#include "WaitUntil.h"
#include "quorvel/core/base/ByteCountText.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/base/Sha256.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/models/TierManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <climits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::BackendServerProcess;
using quorvel::test::readAll;
using Phase = LLMDownloadManager::Phase;
using State = LLMDownloadManager::TierDownloadState;

namespace {

// Every state a tier went through, in order (repeats of the same state left out).
class StateLog {
public:
    // The log holds a reference, so it must not outlive the manager; the tests declare it after
    // the manager, which destroys it first.
    explicit StateLog(LLMDownloadManager& manager) : manager_(manager) {
        QObject::connect(&manager, &LLMDownloadManager::statesChanged, &context_, [this] {
            // The signal does not say which tier changed, so all are scanned and a state is added
            // only when it differs from the last one logged for its tier.
            for (const auto& [tier, state] : manager_.states())
                if (seen_[tier].empty() || !(seen_[tier].back() == state)) seen_[tier].push_back(state);
        });
    }
    // Empties the tier's log, so the next call returns only what came later. The next signal then
    // logs the tier's current state again, even if it has not changed.
    std::vector<State> take(const QString& tier) { return std::exchange(seen_[tier], {}); }
    // The phases, each run of one phase counted once.
    static std::vector<Phase> phases(const std::vector<State>& states) {
        // Progress updates repeat a phase many times: downloading, downloading, verifying becomes
        // downloading, verifying. A phase that returns after another is kept, so a restart through
        // failed would show.
        std::vector<Phase> out;
        for (const State& s : states)
            if (out.empty() || out.back() != s.phase) out.push_back(s.phase);
        return out;
    }

private:
    LLMDownloadManager& manager_;
    // Being the connection's receiver, this object ends it when the log is destroyed, and the
    // lambda cannot run with a dangling this.
    QObject context_;
    std::map<QString, std::vector<State>> seen_;
};

class LLMDownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager installs into this folder, not into the temporary one, so a tier or manifest
        // left by an earlier test would change the outcome. A folder that does not exist counts as
        // removed.
        ASSERT_TRUE(QDir(ModelPaths::appSupport() + u"/models"_s).removeRecursively());
        quorvel::test::writeModelFolder(dir_.path() + u"/light"_s, 1'500'000, 1);
        quorvel::test::writeModelFolder(dir_.path() + u"/flash"_s, 1'000'000, 2);
        // The returned entries describe the packed archives, size and digest included, so a test
        // gets a matching download by passing them on and a failing one by changing a field.
        light_ = quorvel::test::packTier(dir_.path() + u"/light"_s, u"light"_s, u"1.0"_s, served());
        flash_ = quorvel::test::packTier(dir_.path() + u"/flash"_s, u"flash"_s, u"7"_s, served());
    }
    // Keeps the address of a stopped server from reaching whatever runs next in this process.
    void TearDown() override { qunsetenv("QUORVEL_BACKEND_URL"); }

    QString served() const { return dir_.path() + u"/served"_s; }
    void useServer(const BackendServerProcess& server) {
        qputenv("QUORVEL_BACKEND_URL", server.url().toString().toUtf8());
    }

    // On a timeout the assertion marks the test as failed but returns only from this helper. A
    // tier without a state yet counts as not there.
    static void waitForPhase(LLMDownloadManager& m, const QString& tier, Phase phase) {
        ASSERT_TRUE(quorvel::test::waitUntil([&] {
            const auto s = m.state(tier);
            return s && s->phase == phase;
        }));
    }

    // Hidden and system entries are included so that a partial archive or a leftover unpacking
    // folder cannot go unnoticed.
    static QStringList llmEntries() {
        return QDir(ModelPaths::llm())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    RemoteTier light_;
    RemoteTier flash_;
};

TEST_F(LLMDownloadManagerTest, ADownloadResumesAfterADropThenVerifiesUnpacksAndIsRecorded) {
    BackendServerProcess server(served(), {u"--drop"_s, u"v1/model/light:400000"_s});
    useServer(server);
    LLMDownloadManager manager;
    StateLog log(manager);
    RemoteTier remote = light_;
    // The same digest in capitals must still verify, so the comparison may not depend on letter
    // case.
    remote.sha256 = remote.sha256.toUpper();

    manager.download(u"light"_s, remote);
    waitForPhase(manager, u"light"_s, Phase::failed);
    const State failed = *manager.state(u"light"_s);
    EXPECT_FALSE(failed.caption.isEmpty());
    EXPECT_EQ(failed.bytesDownloaded, 400000);
    EXPECT_EQ(failed.totalBytes, light_.bytes);
    // Taking the states here also clears them, so the second download is judged on its own.
    EXPECT_EQ(StateLog::phases(log.take(u"light"_s)),
              (std::vector<Phase>{Phase::downloading, Phase::failed}));

    manager.download(u"light"_s, remote);
    waitForPhase(manager, u"light"_s, Phase::ready);
    const auto states = log.take(u"light"_s);
    EXPECT_EQ(StateLog::phases(states),
              (std::vector<Phase>{Phase::downloading, Phase::verifying, Phase::unpacking, Phase::ready}));
    // Even a resumed download first reports zero bytes; the kept 400000 show only in later states
    // and in the request.
    EXPECT_EQ(states.front(), (State{Phase::downloading, 0, light_.bytes, 0, u"0\u00A0MB of 1.5\u00A0MB"_s}));
    EXPECT_EQ(states.back(), (State{Phase::ready, light_.bytes, light_.bytes, 1.0, u"Ready"_s}));
    const QStringList requests = server.takeRequests();
    ASSERT_EQ(requests.size(), 2);
    // The resume starts at the first byte not yet received. The quoted If-Range value ties it to
    // the same file: if the file had changed, the server would send all of it instead of a rest
    // that does not fit.
    EXPECT_TRUE(requests[1].startsWith(u"GET /v1/model/light range=bytes=400000- if-range=\""_s))
        << requests[1].toStdString();
    EXPECT_TRUE(requests[1].endsWith(u"-> 206"_s));

    const auto manifest = TierManifest::load();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->tiers.at(u"light"_s),
              (ManifestTier{u"Light"_s, u"light"_s, u"1.0"_s, u"Made for tests"_s, std::nullopt, true,
                            std::nullopt}));
    EXPECT_TRUE(manifest->isDeployed(u"light"_s));
    const auto config =
        nlohmann::json::parse(readAll(ModelPaths::llm() + u"/light/tokenizer_config.json"_s).toStdString());
    EXPECT_EQ(config["tokenizer_class"], "PreTrainedTokenizer");
    EXPECT_EQ(config["model_max_length"], 512);
    // Nothing but the tier and the manifest is left, so the partial archive and any working folder
    // are gone.
    EXPECT_EQ(llmEntries(), (QStringList{u"light"_s, u"manifest.json"_s}));
}

TEST_F(LLMDownloadManagerTest, TiersDownloadOneAtATimeInTheOrderAsked) {
    BackendServerProcess server(served());
    useServer(server);
    LLMDownloadManager manager;
    manager.download(u"light"_s, light_);
    manager.download(u"flash"_s, flash_);
    manager.download(u"light"_s, light_); // running: nothing changes
    manager.download(u"flash"_s, flash_); // queued: nothing changes
    // A queued tier stays idle but already shows its full size and a waiting caption.
    EXPECT_EQ(manager.state(u"flash"_s), (State{Phase::idle, 0, flash_.bytes, 0, u"Waiting…"_s}));
    EXPECT_EQ(manager.state(u"light"_s)->phase, Phase::downloading);

    waitForPhase(manager, u"flash"_s, Phase::ready);
    EXPECT_EQ(manager.state(u"light"_s)->phase, Phase::ready);
    // Four calls led to two requests, the second tier only after the first.
    EXPECT_EQ(server.takeRequests(),
              (QStringList{u"GET /v1/model/light -> 200"_s, u"GET /v1/model/flash -> 200"_s}));
    const auto manifest = TierManifest::load();
    ASSERT_TRUE(manifest);
    // The default is flash although light was installed first.
    EXPECT_EQ(manifest->defaultTier, u"flash"_s);
    EXPECT_TRUE(manifest->isDeployed(u"light"_s) && manifest->isDeployed(u"flash"_s));
}

// A status failure keeps nothing to resume from, and the next tier in line starts at once.
TEST_F(LLMDownloadManagerTest, AStatusFailureLetsTheQueueGoOnAndStartsOverNextTime) {
    // Both faults belong to light: its first request is cut after 1000 bytes and its second gets
    // the 404. Flash and the third request for light are answered normally.
    BackendServerProcess server(
        served(), {u"--drop"_s, u"v1/model/light:1000"_s, u"--status"_s, u"v1/model/light:404"_s});
    useServer(server);
    LLMDownloadManager manager;
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::failed);
    manager.download(u"light"_s, light_); // resumes, and is answered 404
    manager.download(u"flash"_s, flash_);
    waitForPhase(manager, u"flash"_s, Phase::ready);
    EXPECT_EQ(manager.state(u"light"_s)->phase, Phase::failed);
    EXPECT_EQ(manager.state(u"light"_s)->caption, u"Server returned 404"_s);

    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::ready);
    const QStringList requests = server.takeRequests();
    ASSERT_EQ(requests.size(), 4);
    // The validator's value is not known in advance, so it is cut out of the logged line itself:
    // the text after "if-range=" up to the next space. The rest of the line is compared exactly.
    EXPECT_EQ(requests[1], u"GET /v1/model/light range=bytes=1000- if-range=%1 -> 404 fault=status"_s.arg(
                               requests[1].section(u"if-range="_s, 1).section(u' ', 0, 0)));
    // No range this time, so the 1000 bytes from the first attempt were dropped with the 404.
    EXPECT_EQ(requests[3], u"GET /v1/model/light -> 200"_s);
}

TEST_F(LLMDownloadManagerTest, A416OnTheResumeRestartsTheTierFromZero) {
    BackendServerProcess server(
        served(), {u"--drop"_s, u"v1/model/light:300000"_s, u"--status"_s, u"v1/model/light:416"_s});
    useServer(server);
    LLMDownloadManager manager;
    StateLog log(manager);
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::failed);
    log.take(u"light"_s);
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::ready);
    const auto states = log.take(u"light"_s);
    // There is no failed phase between the 416 and the new start: the manager asks again by
    // itself, within the same download call.
    EXPECT_EQ(StateLog::phases(states),
              (std::vector<Phase>{Phase::downloading, Phase::verifying, Phase::unpacking, Phase::ready}));
    const QStringList requests = server.takeRequests();
    // The cut download, the refused resume and the full download that replaced it.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(requests[1].endsWith(u"-> 416 fault=status"_s));
    EXPECT_EQ(requests[2], u"GET /v1/model/light -> 200"_s);
}

// The installed tier is replaced only by a verified, fully unpacked archive.
TEST_F(LLMDownloadManagerTest, AFailedUpdateLeavesTheInstalledTierWorking) {
    BackendServerProcess server(served());
    useServer(server);
    LLMDownloadManager manager;
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::ready);
    // Kept to show at the end that neither failed update touched the installed files.
    const QByteArray weights = readAll(ModelPaths::llm() + u"/light/model.safetensors"_s);

    // The served archive is unchanged and only the entry's digest is wrong, so the download itself
    // completes and the failure comes from verification.
    RemoteTier wrongDigest = light_;
    wrongDigest.version = u"2.0"_s;
    wrongDigest.sha256 = QString(64, u'0');
    manager.download(u"light"_s, wrongDigest);
    waitForPhase(manager, u"light"_s, Phase::failed);
    EXPECT_EQ(manager.state(u"light"_s)->caption, u"Downloaded file failed verification"_s);

    const QString hostile = served() + u"/models/light.tar.gz"_s;
    {
        quorvel::test::TarGzBuilder b(hostile);
        // A link with an absolute target leads out of the folder being unpacked, which must stop
        // the unpacking.
        b.file("m/config.json", "{}").file("m/model.safetensors", "w").symlink("m/etc", "/etc");
        ASSERT_TRUE(b.close());
    }
    RemoteTier hostileTier = wrongDigest;
    // Digest and size are taken from the new file so that it passes verification; otherwise the
    // download would fail earlier and never reach the unpacking under test.
    hostileTier.sha256 = *Sha256::ofFile(hostile);
    hostileTier.bytes = QFileInfo(hostile).size();
    manager.download(u"light"_s, hostileTier);
    waitForPhase(manager, u"light"_s, Phase::failed);
    EXPECT_EQ(manager.state(u"light"_s)->caption, u"Couldn't unpack the model (tar exited 2)"_s);

    EXPECT_EQ(readAll(ModelPaths::llm() + u"/light/model.safetensors"_s), weights);
    EXPECT_EQ(TierManifest::load()->tiers.at(u"light"_s).version, u"1.0"_s);
    EXPECT_TRUE(TierManifest::load()->isDeployed(u"light"_s));
    EXPECT_EQ(llmEntries(), (QStringList{u"light"_s, u"manifest.json"_s}));
}

// A tier on disk that the manifest does not list cannot be used: a manifest that cannot be written
// fails the install instead of reporting it ready.
TEST_F(LLMDownloadManagerTest, AManifestThatCannotBeWrittenFailsTheInstall) {
    ASSERT_TRUE(QDir().mkpath(TierManifest::path())); // a folder where the file should be
    BackendServerProcess server(served());
    useServer(server);
    LLMDownloadManager manager;
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::failed);
    EXPECT_EQ(manager.state(u"light"_s)->caption, u"Couldn't record the installed model"_s);
    EXPECT_EQ(TierManifest::load(), std::nullopt);
}

// Without a length from the server the manifest's size is the total; a server that sends more than
// the manifest says (with or without a length) is stopped there, and nothing of it stays on disk.
TEST_F(LLMDownloadManagerTest, WithoutALengthTheManifestSizeStandsInAndIsNeverPassed) {
    // The option is given twice because each use covers one request: the first full download and
    // the first round of the loop below. The second round then gets a length, so the loop must run
    // false before true.
    BackendServerProcess server(
        served(), {u"--no-length"_s, u"v1/model/light"_s, u"--no-length"_s, u"v1/model/light"_s});
    useServer(server);
    LLMDownloadManager manager;
    StateLog log(manager);
    manager.download(u"light"_s, light_);
    waitForPhase(manager, u"light"_s, Phase::ready);
    std::vector<State> states = log.take(u"light"_s);
    const State* last = nullptr;
    for (const State& s : states)
        if (s.phase == Phase::downloading) {
            EXPECT_EQ(s.totalBytes, light_.bytes);
            last = &s;
        }
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bytesDownloaded, light_.bytes);
    EXPECT_EQ(last->caption, u"1.5\u00A0MB of 1.5\u00A0MB"_s);

    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "with a length" : "without a length");
        RemoteTier shortSize = light_;
        // Half of about 1.5 MB is roughly 0.75 MB, shown as 0.8 in the caption. The server still
        // sends the whole archive, so it passes the expected size halfway through.
        shortSize.bytes = light_.bytes / 2;
        manager.download(u"light"_s, shortSize);
        states.clear();
        // The states are collected while waiting, so each reported byte count can be checked, not
        // just the one at the end.
        ASSERT_TRUE(quorvel::test::waitUntil([&] {
            for (const State& s : log.take(u"light"_s))
                states.push_back(s);
            return !states.empty() && states.back().phase == Phase::failed;
        }));
        for (const State& s : states)
            EXPECT_LE(s.bytesDownloaded, shortSize.bytes);
        EXPECT_EQ(states.back().caption, u"The server sent more than the expected 0.8\u00A0MB"_s);
        // The light folder comes from the first, successful download and must survive both
        // failures.
        EXPECT_EQ(llmEntries(), (QStringList{u"light"_s, u"manifest.json"_s})) << "a partial archive stays";
    }
}

// Before anything is fetched, the archive and the files it unpacks to must fit on the disk; when they
// do not, the download fails at once with both sizes, and the server is not asked.
TEST_F(LLMDownloadManagerTest, ATierThatDoesNotFitOnTheDiskIsNotDownloaded) {
    BackendServerProcess server(served());
    useServer(server);
    LLMDownloadManager manager;
    RemoteTier huge = light_;
    huge.unpackedBytes = 1'000'000'000'000'000; // a petabyte
    manager.download(u"light"_s, huge);
    waitForPhase(manager, u"light"_s, Phase::failed);
    const QString caption = manager.state(u"light"_s)->caption;
    // The archive and its unpacked files are on the disk together, so the space needed is their
    // sum. The free space depends on the machine, so only the text around it is checked.
    EXPECT_TRUE(caption.startsWith(u"Not enough free disk space: "_s +
                                   ByteCountText::format(light_.bytes + *huge.unpackedBytes) +
                                   u" needed, "_s))
        << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(u" free."_s)) << caption.toStdString();
    EXPECT_TRUE(server.takeRequests().isEmpty());
    EXPECT_EQ(llmEntries(), QStringList{});
}

// Sizes that cannot be right would slip past the download's cap and the free-space check, or overflow
// their sum: such a tier fails at once with the reason, and the server is not asked.
TEST_F(LLMDownloadManagerTest, ATierWithAnImpossibleSizeIsNotDownloaded) {
    BackendServerProcess server(served());
    useServer(server);
    struct Case {
        const char* what;
        qint64 bytes;
        std::optional<qint64> unpacked;
    };
    // The last two sit one past the limit. Without an unpacked size the archive size is doubled:
    // LLONG_MAX / 2 + 1 is 2^62, and twice that is LLONG_MAX + 1. In the other, 1'500'000 plus
    // LLONG_MAX - 1'499'999 is also LLONG_MAX + 1. Both sums would overflow, so they must be ruled
    // out before adding.
    const Case cases[] = {
        {"no archive size", 0, 3'000'000},
        {"a negative archive size", -1'500'000, 3'000'000},
        {"the most negative archive size", LLONG_MIN, std::nullopt},
        {"a negative unpacked size", 1'500'000, -1},
        {"an archive size that doubles past the largest", LLONG_MAX / 2 + 1, std::nullopt},
        {"an unpacked size that adds up past the largest", 1'500'000, LLONG_MAX - 1'499'999},
    };
    for (const Case& c : cases) {
        // A new manager for each case, since the failed state of the case before would end the
        // wait at once.
        LLMDownloadManager manager;
        RemoteTier tier = light_;
        tier.bytes = c.bytes;
        tier.unpackedBytes = c.unpacked;
        manager.download(u"light"_s, tier);
        waitForPhase(manager, u"light"_s, Phase::failed);
        EXPECT_EQ(manager.state(u"light"_s)->caption, u"The server lists an impossible size for this model"_s)
            << c.what;
        EXPECT_TRUE(server.takeRequests().isEmpty()) << c.what;
        EXPECT_EQ(llmEntries(), QStringList{}) << c.what;
    }
    // At the edge of what a size can count, the sizes are believed and the disk is asked.
    LLMDownloadManager manager;
    RemoteTier largest = light_;
    // Added to the archive size this gives exactly LLONG_MAX, the largest sum that still counts as
    // possible.
    largest.unpackedBytes = LLONG_MAX - light_.bytes;
    manager.download(u"light"_s, largest);
    waitForPhase(manager, u"light"_s, Phase::failed);
    EXPECT_TRUE(manager.state(u"light"_s)->caption.startsWith(u"Not enough free disk space: "_s))
        << manager.state(u"light"_s)->caption.toStdString();
}

// A size is one word: a wrapped caption never leaves its unit alone on the next line.
TEST(ByteCountTextTest, DecimalMegabytesAndGigabytes) {
    // Megabytes have one decimal and gigabytes up to two, without trailing zeros. 40'000 bytes are
    // 0.04 MB and round to 0, while 50'000 round up to 0.1. The unit is chosen after rounding:
    // 999'960'000 would read 1000.0 MB, so it becomes 1 GB, while 999'940'000 stays at 999.9 MB.
    // Negative sizes show as zero.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0\u00A0MB"},
        {-5, "0\u00A0MB"},
        {40'000, "0\u00A0MB"},
        {50'000, "0.1\u00A0MB"},
        {1'500'000, "1.5\u00A0MB"},
        {2'000'000, "2\u00A0MB"},
        {999'940'000, "999.9\u00A0MB"},
        {999'960'000, "1\u00A0GB"},
        {1'000'000'000, "1\u00A0GB"},
        {1'234'567'890, "1.23\u00A0GB"},
        {12'500'000'000, "12.5\u00A0GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ByteCountText::format(bytes), QString::fromUtf8(text)) << bytes;
}

} // namespace
