// The live record on the dictation road's fakes (a scripted microphone, recogniser and polish) and a
// scripted speech-model fetch: the try-out from press to polished text and every way it fails, the quick
// tap, the settings and the pill it writes, and the speech download's reports.
#include "LiveOnboardingRig.h"
#include "quorvel/core/onboarding/OnboardingModel.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

using Outcome = OnboardingEngine::TryOutcome;
using Stage = OnboardingEngine::DownloadProgress::Stage;
using test::InstalledModel;
using test::LiveRig;

TEST(LiveOnboardingEngineTest, ATakeIsRecordedTranscribedAndPolishedAsCasualLightCleanUp) {
    LiveRig rig;
    rig.engine.startTryRecording();
    EXPECT_TRUE(rig.level.running) << "the level moves from the press on";
    ASSERT_TRUE(rig.capturing());
    EXPECT_EQ(rig.speechModel.warmUps, 1) << "the recogniser warms while the user speaks";
    EXPECT_EQ(rig.polisher.warmUps, 1);
    ASSERT_TRUE(rig.source->feed(std::vector<float>(16000, 0.1f)));
    const auto outcomes = rig.stop();
    EXPECT_FALSE(rig.level.running);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::transcribed(u"ship it on friday"_s),
                                              Outcome::polished(u"Ship it on friday."_s)}));
    ASSERT_EQ(rig.polisher.calls.size(), 1u);
    const auto& call = rig.polisher.calls[0];
    EXPECT_EQ(call.category, TextCategory::other);
    EXPECT_EQ(call.style, TextStyle::casual);
    EXPECT_EQ(call.cleanup, CleanupLevel::light);
    EXPECT_TRUE(call.enabled);
    EXPECT_EQ(call.language, u"en"_s);
    EXPECT_EQ(rig.speechModel.transcribed, std::vector<std::size_t>{16000});

    // Polish whatever the user's setting says.
    rig.state->setPolishEnabled(false);
    rig.take(16000);
    EXPECT_TRUE(rig.polisher.calls.back().enabled);
}

TEST(LiveOnboardingEngineTest, EveryWayATakeFailsEndsInOneMessage) {
    struct Case {
        const char* name;
        std::function<void(LiveRig&)> arrange;
        std::size_t samples;
        std::vector<Outcome> outcomes;
    };
    const QString nothing = u"Nothing recorded — hold the button while you speak."_s;
    const QString failed = u"Transcription failed — try again."_s;
    const Case cases[] = {
        {"no sound", [](LiveRig&) {}, 0, {Outcome::failed(nothing)}},
        {"the recogniser cannot load",
         [](LiveRig& r) { r.speechModel.warmUpError = u"no model"_s; },
         16000,
         {Outcome::failed(failed)}},
        {"recognition fails",
         [](LiveRig& r) {
             r.speechModel.answer = [](std::size_t) { return SpeechTranscriber::Outcome{u"broken"_s, {}}; };
         },
         16000,
         {Outcome::failed(failed)}},
        {"a tap shorter than a tenth of a second",
         [](LiveRig&) {},
         800,
         {Outcome::failed(u"Didn't catch that — try again."_s)}},
        {"polish answers with nothing",
         [](LiveRig& r) {
             r.polisher.result = [](const test::ScriptedPolisher::Call&) { return PolishResult{}; };
         },
         16000,
         {Outcome::transcribed(u"ship it on friday"_s), Outcome::polished(u"ship it on friday"_s)}},
    };
    for (const Case& c : cases) {
        LiveRig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.take(c.samples), c.outcomes) << c.name;
    }

    LiveRig noMicrophone;
    noMicrophone.source->setOpenError(RecorderError::engineFailed(u"no input"_s));
    noMicrophone.engine.startTryRecording();
    noMicrophone.runUntil([&] { return !noMicrophone.level.running; });
    EXPECT_FALSE(noMicrophone.level.running) << "a start that failed stops the level";
    EXPECT_EQ(noMicrophone.stop(), std::vector<Outcome>{Outcome::failed(nothing)});
}

// A press and release quicker than the microphone's start: the stop runs after the start, so the
// microphone goes off. Posting the start only once the warm-ups had answered let the stop run first and
// the start after it, leaving the microphone on with no take.
TEST(LiveOnboardingEngineTest, AQuickTapNeverLeavesTheMicrophoneOn) {
    LiveRig rig;
    rig.source->holdAccess(true); // the sound server is slow to answer
    rig.engine.startTryRecording();
    auto outcomes = std::make_shared<std::vector<Outcome>>();
    rig.engine.stopTryRecording([outcomes](const Outcome& o) { outcomes->push_back(o); });
    rig.settle();
    rig.source->holdAccess(false);
    ASSERT_TRUE(rig.runUntil([&] { return !outcomes->empty(); }));
    rig.settle();
    EXPECT_FALSE(rig.source->running()) << "the microphone stayed on";
    EXPECT_FALSE(rig.audio.isRecording());
    EXPECT_EQ(outcomes->front().kind, Outcome::Kind::failed);
}

TEST(LiveOnboardingEngineTest, SettingsAndThePill) {
    LiveRig rig;
    rig.state->setPillRestHidden(true);
    rig.engine.applyPillChoice(false);
    EXPECT_FALSE(rig.state->pillVisible());
    EXPECT_TRUE(rig.state->pillRestHidden()) << "hidden leaves the resting look alone";
    rig.engine.applyPillChoice(true);
    EXPECT_TRUE(rig.state->pillVisible());
    EXPECT_FALSE(rig.state->pillRestHidden());

    rig.state->setPolishEnabled(false);
    rig.engine.finishModelSetup(u"light"_s);
    EXPECT_EQ(rig.log, QStringList{u"makePolishModelActive(light)"_s});
    EXPECT_TRUE(rig.state->polishEnabled());
    EXPECT_EQ(SettingsFile(rig.dir.path() + u"/config/settings.json"_s).boolean("qv.polishEnabled"), true)
        << "written";

    rig.log.clear();
    rig.engine.previewPill(true);
    rig.engine.previewPill(false);
    EXPECT_EQ(rig.log, (QStringList{u"pill shown"_s, u"pill hidden"_s}));
    EXPECT_TRUE(rig.state->pillVisible()) << "a preview writes nothing";
}

// ---- the speech model's download on a scripted fetch

struct SpeechReports {
    std::vector<OnboardingEngine::DownloadProgress> progress;
    std::vector<OnboardingEngine::DownloadResult> results;
    OnboardingEngine::ProgressCallback onProgress() {
        return [this](const OnboardingEngine::DownloadProgress& p) { progress.push_back(p); };
    }
    OnboardingEngine::ResultCallback onResult() {
        return [this](const OnboardingEngine::DownloadResult& r) { results.push_back(r); };
    }
};

TEST(LiveOnboardingEngineTest, AModelAlreadyInPlaceIsReportedCompleteAtOnce) {
    auto installer = std::make_shared<InstalledModel>(483'256'769);
    LiveRig rig(installer);
    SpeechReports reports;
    rig.engine.startParakeetDownload(reports.onProgress(), reports.onResult());
    ASSERT_EQ(reports.progress.size(), 1u);
    EXPECT_EQ(reports.progress[0].receivedBytes, reports.progress[0].totalBytes);
    EXPECT_NEAR(reports.progress[0].totalBytes, 460.8695, 1e-3);
    EXPECT_EQ(OnboardingModel::speechCaption(reports.progress[0]), u"Verifying…"_s);
    EXPECT_EQ(reports.results, std::vector{OnboardingEngine::DownloadResult::success()});
    EXPECT_FALSE(rig.downloads.isDownloading()) << "no download";
    EXPECT_EQ(installer->calls(), 0);
}

TEST(LiveOnboardingEngineTest, NotEnoughDiskIsToldBeforeTheDownloadWithTheSizes) {
    auto installer = std::make_shared<test::ScriptedInstaller>(2'508'532'829);
    LiveRig rig(installer);
    rig.freeBytes = 1'200'000'000;
    SpeechReports reports;
    rig.engine.startParakeetDownload(reports.onProgress(), reports.onResult());
    ASSERT_EQ(reports.results.size(), 1u);
    EXPECT_EQ(
        reports.results[0].message,
        u"Not enough free disk space: 3.76\u00A0GB needed (2.51\u00A0GB to download, 1.25\u00A0GB kept), "
        u"1.2\u00A0GB free."_s);
    EXPECT_FALSE(rig.downloads.isDownloading());
    rig.settle();
    EXPECT_EQ(installer->calls(), 0) << "nothing fetched";

    rig.freeBytes = std::nullopt; // not known: nothing is refused
    rig.engine.startParakeetDownload(reports.onProgress(), reports.onResult());
    EXPECT_TRUE(rig.downloads.isDownloading());
}

// The step and the downloader judge the same free space alike: a byte short of the download and half
// of it for the conversion, both refuse in the same words; with exactly that much, both go on (the
// downloader to a server that does not answer).
TEST(LiveOnboardingEngineTest, TheStepAndTheDownloaderAgreeWhereTheModelJustFits) {
    SpeechModelSource source{QUrl(u"http://127.0.0.1:9/"_s),
                             {{u"config.json"_s, 1'000, QString(64, u'0')},
                              {u"model.safetensors"_s, 2'508'531'829, QString(64, u'1')}}};
    const qint64 total = source.totalBytes();
    const qint64 needed = total + total / 2;
    for (const qint64 free : {needed - 1, needed}) {
        SCOPED_TRACE(free);
        LiveRig rig(std::make_shared<test::ScriptedInstaller>(total));
        rig.freeBytes = free;
        SpeechReports step;
        rig.engine.startParakeetDownload(step.onProgress(), step.onResult());

        QTemporaryDir folder;
        SpeechModelDownloader downloader(source, [free](const QString&) { return free; });
        const auto fetched = downloader.install(
            folder.path(), [](double, SpeechModelInstaller::Phase) {}, CancellationToken());
        ASSERT_TRUE(fetched.error);
        if (free < needed) {
            ASSERT_EQ(step.results.size(), 1u);
            EXPECT_EQ(step.results[0].message, *fetched.error);
            EXPECT_EQ(*fetched.error,
                      u"Not enough free disk space: 3.76\u00A0GB needed (2.51\u00A0GB to download, "
                      u"1.25\u00A0GB kept), 3.76\u00A0GB free."_s);
        } else {
            EXPECT_TRUE(step.results.empty()) << step.results[0].message.toStdString();
            EXPECT_TRUE(rig.downloads.isDownloading());
            EXPECT_FALSE(fetched.error->startsWith(u"Not enough free disk space"_s))
                << fetched.error->toStdString();
        }
    }
}

// A retry after a failed download must not be reported failed from the state the earlier attempt left;
// the record now reads nothing that was there before the retry began.
TEST(LiveOnboardingEngineTest, ARetryIsNotReportedFailedFromTheLastAttemptsState) {
    auto installer = std::make_shared<test::ScriptedInstaller>(1000);
    for (int i = 0; i < ParakeetTranscriber::attempts; ++i)
        installer->script({u"The server said no."_s, {}, false, {}});
    LiveRig rig(installer);
    SpeechReports first;
    rig.engine.startParakeetDownload(first.onProgress(), first.onResult());
    ASSERT_TRUE(rig.runUntil([&] { return !first.results.empty(); }, 20000));
    EXPECT_FALSE(first.results[0].ok);
    EXPECT_EQ(rig.downloads.phase().kind, ModelDownloadManager::Phase::Kind::failed);

    installer->script({std::nullopt,
                       QStringLiteral(QV_TINY_SPEECH_MODEL),
                       true,
                       {{0.5, SpeechModelInstaller::Phase::downloading}}});
    SpeechReports retry;
    rig.engine.startParakeetDownload(retry.onProgress(), retry.onResult());
    rig.settle();
    EXPECT_TRUE(retry.results.empty()) << "reported " << retry.results[0].message.toStdString();
    installer->release();
    ASSERT_TRUE(rig.runUntil([&] { return !retry.results.empty(); }, 20000));
    EXPECT_EQ(retry.results, std::vector{OnboardingEngine::DownloadResult::success()});
}

// The manager counts an unknown size as one byte. Passed on, the first bytes read as the whole download:
// a full bar and "Verifying…". The record passes the size on as unknown.
TEST(LiveOnboardingEngineTest, AnUnknownSizeIsPassedOnAsUnknown) {
    auto installer = std::make_shared<test::ScriptedInstaller>(0);
    installer->script({std::nullopt,
                       QStringLiteral(QV_TINY_SPEECH_MODEL),
                       true,
                       {{0.3, SpeechModelInstaller::Phase::downloading}}});
    LiveRig rig(installer);
    QDir().mkpath(rig.transcriber->bundleDir());
    test::writeAll(rig.transcriber->bundleDir() + u"/partial"_s, QByteArray(5000, 'x'));
    SpeechReports reports;
    rig.engine.startParakeetDownload(reports.onProgress(), reports.onResult());
    ASSERT_TRUE(rig.runUntil([&] {
        return !reports.progress.empty() && reports.progress.back().stage == Stage::downloading &&
               reports.progress.back().receivedBytes > 0;
    }));
    const auto& last = reports.progress.back();
    EXPECT_EQ(last.totalBytes, 0);
    EXPECT_EQ(OnboardingModel::speechCaption(last), u"Downloading…"_s);
    EXPECT_LT(OnboardingModel::speechFraction(last), 1.0);
    installer->release();
    ASSERT_TRUE(rig.runUntil([&] { return !reports.results.empty(); }, 20000));
}

} // namespace
