// The flow's downloads on the live record against the test's own servers: the polish tiers from
// qv-backend (archives packed by it), the speech runtime's tiny model from qv-backend's file serving under
// the test's own address and sums. Each transfer is broken off once and resumed.
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "LiveOnboardingRig.h"
#include "TierFixtures.h"
#include "TinySpeechModel.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using namespace quorvel;
using test::BackendServerProcess;
using test::LiveRig;

namespace {

using Kind = OnboardingEngine::TierProgress::Phase::Kind;

class LiveDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The road's rig puts a stand-in tier in place; these tests start with nothing installed. Only
        // what the rig wrote goes: the download manager it made still sweeps models/llm/ (ensuring the
        // folders) on its installer's thread, so removing the folders themselves could race with it.
        ASSERT_TRUE(QDir(ModelPaths::llm() + u"/flash"_s).removeRecursively());
        ASSERT_TRUE(QFile::remove(TierManifest::path()));
        ASSERT_FALSE(TierManifest::load());
        test::writeModelFolder(models.path() + u"/light"_s, 1'200'000, 1);
        test::writeModelFolder(models.path() + u"/flash"_s, 900'000, 2);
        light = test::packTier(models.path() + u"/light"_s, u"light"_s, u"1"_s, served());
        flash = test::packTier(models.path() + u"/flash"_s, u"flash"_s, u"1"_s, served());
    }
    void TearDown() override { qunsetenv("QUORVEL_BACKEND_URL"); }

    QString served() const { return models.path() + u"/served"_s; }
    static void use(const QUrl& backend) { qputenv("QUORVEL_BACKEND_URL", backend.toString().toUtf8()); }

    // Every caption a tier showed, in order, repeats left out.
    static void watchCaptions(OnboardingModel& model, std::map<QString, QStringList>& captions) {
        QObject::connect(&model, &OnboardingModel::changed, [&model, &captions] {
            for (const auto& [tier, progress] : model.tierProgress())
                if (captions[tier].isEmpty() || captions[tier].last() != progress.caption)
                    captions[tier] << progress.caption;
        });
    }

    // Flash alone asked for, until the flow is done with it: the caption it failed with, when no
    // download of it began.
    QString flashRefusal(BackendServerProcess& server) {
        OnboardingModel& model = rig.flow();
        model.toggleTier(u"light"_s);
        model.downloadSelectedTiers();
        EXPECT_TRUE(rig.runUntil([&] { return !model.tiersDownloading(); }, 20000));
        const auto& failed = model.tierProgress().at(u"flash"_s);
        EXPECT_EQ(failed.phase.kind, Kind::failed);
        EXPECT_TRUE(server.takeRequests().filter(u"/v1/model/"_s).isEmpty()) << "no download began";
        return failed.caption;
    }

    QTemporaryDir models;
    RemoteTier light, flash;
    LiveRig rig;
};

TEST_F(LiveDownloadsTest, BothTiersDownloadTheBrokenOneResumesOnRetryAndFlashBecomesActive) {
    BackendServerProcess server(served(), {u"--drop"_s, u"v1/model/flash:300000"_s});
    use(server.url());
    OnboardingModel& model = rig.flow();
    std::map<QString, QStringList> captions;
    watchCaptions(model, captions);

    model.loadManifestIfNeeded();
    ASSERT_TRUE(rig.runUntil([&] { return model.remoteManifest().has_value(); }));
    EXPECT_EQ(model.remoteManifest()->tier(u"flash"_s)->bytes, flash.bytes);

    model.downloadSelectedTiers();
    ASSERT_TRUE(rig.runUntil([&] { return !model.tiersDownloading(); }, 20000));
    EXPECT_EQ(model.tierProgress().at(u"light"_s).phase.kind, Kind::ready);
    EXPECT_EQ(model.tierProgress().at(u"light"_s).caption, u"Installed ✓"_s);
    const auto broken = model.tierProgress().at(u"flash"_s);
    EXPECT_EQ(broken.phase.kind, Kind::failed);
    EXPECT_EQ(broken.caption, broken.phase.reason);
    EXPECT_TRUE(model.anyTierFailed());
    EXPECT_TRUE(rig.log.filter(u"makePolishModelActive"_s).isEmpty());

    // The retry is not reported failed from the last round's state while its download runs.
    bool failedAgain = false;
    const auto watch = QObject::connect(&model, &OnboardingModel::changed, [&] {
        failedAgain = failedAgain || model.tierProgress().at(u"flash"_s).phase.kind == Kind::failed;
    });
    model.downloadSelectedTiers(); // Retry
    ASSERT_TRUE(rig.runUntil([&] { return model.allSelectedTiersReady(); }, 20000));
    QObject::disconnect(watch);
    EXPECT_FALSE(failedAgain);
    EXPECT_EQ(rig.log.filter(u"makePolishModelActive"_s), QStringList{u"makePolishModelActive(flash)"_s});
    EXPECT_TRUE(rig.state->polishEnabled());
    const auto local = TierManifest::load();
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isDeployed(u"light"_s));
    EXPECT_TRUE(local->isDeployed(u"flash"_s));

    const QStringList requests = server.takeRequests().filter(u"/v1/model/"_s);
    ASSERT_EQ(requests.size(), 3) << requests.join(u'\n').toStdString();
    EXPECT_TRUE(requests[2].startsWith(u"GET /v1/model/flash range=bytes=300000- "_s))
        << requests[2].toStdString();
    EXPECT_TRUE(requests[2].endsWith(u"-> 206"_s));

    // Waiting, a byte caption with its share, the checks, installed.
    const QStringList& seen = captions[u"flash"_s];
    EXPECT_EQ(seen.first(), u"Waiting…"_s);
    EXPECT_FALSE(
        seen.filter(QRegularExpression(u"^[0-9.]+\\x{00A0}MB of [0-9.]+\\x{00A0}MB · [0-9]+%$"_s)).isEmpty())
        << seen.join(u" | ").toStdString();
    EXPECT_EQ(seen.last(), u"Installed ✓"_s);
}

TEST_F(LiveDownloadsTest, AnInstalledTierIsReadyAtOnceAndAnUnreachableBackendFailsTheRest) {
    ASSERT_TRUE(QDir().mkpath(ModelPaths::llm() + u"/light"_s));
    test::DictationRig::deployTier(u"light"_s);
    use(QUrl(u"http://127.0.0.1:1/"_s)); // nothing listens there
    OnboardingModel& model = rig.flow();
    model.downloadSelectedTiers();
    ASSERT_TRUE(rig.runUntil([&] { return !model.tiersDownloading(); }, 20000));
    EXPECT_EQ(model.tierProgress().at(u"light"_s),
              (OnboardingEngine::TierProgress{{Kind::ready, {}}, 1, u"Installed ✓"_s}));
    EXPECT_EQ(model.tierProgress().at(u"flash"_s),
              (OnboardingEngine::TierProgress{OnboardingEngine::TierProgress::Phase::failed(u"Unavailable"_s),
                                              0, u"Couldn't reach the server"_s}));
    EXPECT_FALSE(rig.tierDownloads.state(u"flash"_s)) << "nothing was asked of the downloader";

    // Leaving out the tier that cannot be had finishes the set-up with the installed one.
    model.toggleTier(u"flash"_s);
    EXPECT_EQ(rig.log.filter(u"makePolishModelActive"_s), QStringList{u"makePolishModelActive(light)"_s});
}

TEST_F(LiveDownloadsTest, NotEnoughDiskForATierIsToldBeforeItsDownload) {
    BackendServerProcess server(served());
    use(server.url());
    rig.freeBytes = 1'000'000;
    const QString caption = flashRefusal(server);
    EXPECT_TRUE(caption.startsWith(u"Not enough free disk space: "_s)) << caption.toStdString();
    EXPECT_TRUE(caption.contains(u" download, "_s)) << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(u", 1\u00A0MB free."_s)) << caption.toStdString();
}

// A tier whose listed size cannot be right fails before its download, with the reason.
TEST_F(LiveDownloadsTest, ATierWithAnImpossibleSizeIsRefusedBeforeItsDownload) {
    const QString listing = served() + u"/manifest.json"_s;
    nlohmann::json manifest = nlohmann::json::parse(test::readAll(listing).toStdString());
    manifest["tiers"]["flash"]["bytes"] = -1;
    ASSERT_TRUE(test::writeAll(listing, QByteArray::fromStdString(manifest.dump())));
    BackendServerProcess server(served());
    use(server.url());
    EXPECT_EQ(flashRefusal(server), u"The server lists an impossible size for this model"_s);
}

// The speech model through the flow: the download is broken off, picks up where it stopped, is checked
// and converted, and the bar moves through all of it.
TEST(LiveSpeechDownloadTest, TheSpeechModelDownloadsResumesAfterABreakAndIsConverted) {
    QTemporaryDir served;
    for (const QString& name : {u"config.json"_s, u"model.safetensors"_s})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QV_TINY_SPEECH_MODEL) + u'/' + name, served.path() + u'/' + name));
    BackendServerProcess server(served.path(), {u"--drop"_s, u"model.safetensors:60000"_s});
    SpeechModelSource source = test::tinySpeechModel();
    source.baseUrl = server.url();
    LiveRig rig(std::make_shared<SpeechModelDownloader>(source));
    OnboardingModel& model = rig.flow();
    QStringList captions;
    std::vector<double> fills;
    QObject::connect(&model, &OnboardingModel::changed, [&] {
        if (captions.isEmpty() || captions.last() != model.speechCaption()) captions << model.speechCaption();
        if (fills.empty() || fills.back() != model.speechFraction()) fills.push_back(model.speechFraction());
    });

    model.startSpeechDownloadIfNeeded();
    ASSERT_TRUE(rig.runUntil([&] { return model.speechModelReady() || model.speechFailure(); }, 40000));
    ASSERT_TRUE(model.speechModelReady()) << model.speechFailure()->toStdString();
    EXPECT_TRUE(rig.transcriber->isModelDownloaded());
    EXPECT_EQ(captions.first(), u"Preparing…"_s);
    EXPECT_EQ(captions.last(), u"Installed ✓"_s);
    EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end())) << "the bar never goes back";
    EXPECT_EQ(fills.back(), 1.0);
    const QStringList requests = server.takeRequests();
    EXPECT_TRUE(requests.contains(u"GET /model.safetensors -> 200 fault=drop:60000"_s))
        << requests.join(u'\n').toStdString();
    EXPECT_TRUE(requests.last().startsWith(u"GET /model.safetensors range=bytes="_s))
        << requests.last().toStdString();
    EXPECT_TRUE(requests.last().endsWith(u"-> 206"_s));
}

} // namespace
