// The service container on the real backends, in an X desktop with a sound server of the test's own:
// services made once and shared, the starting tier, the hotkey settings with their fallbacks, the
// one-time wiring of the microphone to the level meter and of the hotkeys, and the screen lock (logind
// and the screen saver played on the desktop's session bus, which the test main makes the system bus too)
// reaching the keys and the coordinator.
#include "CoreTestSupport.h"
#include "FakeSessionServices.h"
#include "WaitUntil.h"
#include "quorvel/core/audio/AudioLevelMeter.h"
#include "quorvel/core/audio/AudioRecorder.h"
#include "quorvel/core/desktop/DesktopIntegration.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/core/models/LLMDownloadManager.h"
#include "quorvel/core/polish/PolishService.h"
#include "quorvel/core/speech/ModelDownloadManager.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/road/SystemServices.h"
#include "support/XKeyDriver.h"

#include <QProcess>

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::waitUntil;

namespace quorvel::test {
// As CTest lists the test's cases.
void PrintTo(FakeLogind::Process process, std::ostream* out) {
    *out << (process == FakeLogind::Process::inSession ? "in its login session"
                                                       : "outside any login session");
}
} // namespace quorvel::test

namespace {

// One container a process, as in the application: the permissions monitor it shares is the process's.
SystemServices& services() {
    static SystemServices* container =
        new SystemServices(AppState::shared(), AppState::shared().vocabulary());
    return *container;
}

TEST(SystemServicesTest, EachServiceIsMadeOnceAndShared) {
    SystemServices& s = services();
    EXPECT_EQ(&s.recorder(), &s.recorder());
    EXPECT_EQ(&s.levelMeter(), &s.levelMeter());
    EXPECT_EQ(&s.transcriber(), &s.transcriber());
    EXPECT_EQ(&s.speech(), &s.speech());
    EXPECT_EQ(&s.downloadManager(), &s.downloadManager());
    EXPECT_EQ(&s.llmDownloads(), &LLMDownloadManager::shared());
    EXPECT_EQ(&s.hotkeys(), &s.hotkeys());
    EXPECT_EQ(&s.inserter(), &s.inserter());
    EXPECT_EQ(&s.permissions(), &PermissionsMonitor::shared());
    EXPECT_EQ(&s.polish(), &s.polish());
    EXPECT_EQ(&s.dictation(), &s.dictation());
    EXPECT_EQ(&s.injectedText(), &s.injectedText());
    // The coordinator reaches the container's own services.
    DictationServices& asSeen = s;
    EXPECT_EQ(&asSeen.polish(), static_cast<Polisher*>(&s.polish()));
    EXPECT_EQ(&asSeen.levelMeter(), static_cast<AudioLevelProvider*>(&s.levelMeter()));
}

TEST(SystemServicesTest, ThePolishServiceStartsWithTheTierTheStateMarksActive) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, bool>> tiers; // id, active
        QString expected;
    };
    const Case cases[] = {
        {"the built-in list", {}, u"flash"_s},
        {"light marked active", {{u"light"_s, true}, {u"flash"_s, false}}, u"light"_s},
        {"none marked active", {{u"light"_s, false}, {u"flash"_s, false}}, u"flash"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PolishTier> tiers = PolishTier::builtIn();
        if (!c.tiers.empty()) {
            tiers.clear();
            for (const auto& [id, active] : c.tiers)
                tiers.push_back({id, id, {}, {}, 1, true, active});
        }
        AppState::shared().setPolishTiers(tiers);
        EXPECT_EQ(services().initialActiveTier(), c.expected);
    }
    AppState::shared().setPolishTiers(PolishTier::builtIn());
}

TEST(SystemServicesTest, HotkeySettingsThatDoNotParseGiveTheDefaultKeys) {
    HotkeyManager& hotkeys = services().hotkeys();
    struct Case {
        QString pushToTalk, lockKey;
        bool lockEnabled;
        KeySpec expectedPushToTalk, expectedLock;
    };
    const Case cases[] = {
        {u"right ctrl"_s, u"space"_s, true, HotkeyDefaults::pushToTalk, HotkeyDefaults::lockKey},
        {u"no such key"_s, u"neither"_s, false, HotkeyDefaults::pushToTalk, HotkeyDefaults::lockKey},
        {u"right alt"_s, u"tab"_s, true, *KeySpec::parse(u"right alt"_s), KeySpec::character(KeyCode::tab)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushToTalk.toStdString());
        services().applyHotkeyConfig(c.pushToTalk, c.lockKey, c.lockEnabled);
        EXPECT_EQ(hotkeys.pushToTalk(), c.expectedPushToTalk);
        EXPECT_EQ(hotkeys.lockKey(), c.expectedLock);
        EXPECT_EQ(hotkeys.lockEnabled(), c.lockEnabled);
    }
    services().applyHotkeyConfig(HotkeyDefaults::pushToTalkName, HotkeyDefaults::lockKeyName, true);
}

TEST(SystemServicesTest, BootstrapArmsTheHotkeysAndFeedsTheMeterFromTheMicrophoneOnce) {
    SystemServices& s = services();
    EXPECT_FALSE(s.hotkeys().isInstalled());
    s.bootstrap();
    s.bootstrap();
    EXPECT_TRUE(s.hotkeys().isInstalled());
    EXPECT_EQ(s.hotkeys().status(), HotkeyManager::Status::active);

    // Speech into the virtual microphone moves the meter during a take.
    AudioLevelMeter& meter = s.levelMeter();
    meter.start();
    s.recorder().warmUp();
    auto started = s.recorder().start();
    ASSERT_TRUE(waitUntil([&] { return started.isFinished(); }, 10'000));
    ASSERT_FALSE(started.result()) << started.result()->message().toStdString();
    QProcess speak;
    speak.start(QStringLiteral(QV_PULSE_SESSION_SCRIPT), {u"speak"_s, u"testing the level meter"_s});
    float loudest = 0;
    waitUntil(
        [&] {
            loudest = std::max(loudest, meter.level());
            return speak.state() == QProcess::NotRunning;
        },
        30'000);
    auto stopped = s.recorder().stop();
    ASSERT_TRUE(waitUntil([&] { return stopped.isFinished(); }, 10'000));
    meter.stop();
    EXPECT_GT(loudest, 0.2f);
    EXPECT_GT(stopped.takeResult().samples.size(), 16'000u);
}

// The monitor polls the microphone on this thread through the backend's probe: it notices the
// microphone go and come back.
TEST(SystemServicesTest, TheSharedMonitorFollowsTheMicrophone) {
    PermissionsMonitor& monitor = services().permissions();
    auto missing = [&] { return monitor.missingPermissions().contains(Permission::microphone); };
    auto pactl = [](const QStringList& args) {
        EXPECT_EQ(QProcess::execute(u"pactl"_s, args), 0) << "pactl";
    };

    pactl({u"unload-module"_s, u"module-remap-source"_s}); // the virtual microphone; monitors remain
    EXPECT_TRUE(waitUntil(missing, 30'000));
    pactl({u"load-module"_s, u"module-remap-source"_s, u"master=micfeed.monitor"_s, u"source_name=virtmic"_s,
           u"source_properties=device.description=VirtualMic"_s});
    pactl({u"set-default-source"_s, u"virtmic"_s});
    EXPECT_TRUE(waitUntil([&] { return !missing(); }, 30'000));
}

// XInput 2's raw keys keep coming while a locker holds the keyboard: the container tells the keys and
// the coordinator when the screen saver or logind says the screen is locked, before a take and during
// one; logind's word counts as well where the application runs outside any login session (started from
// the desktop's menu by the user's service manager), through the user's display session.
class SystemServicesLockTest : public testing::TestWithParam<test::FakeLogind::Process> {};

TEST_P(SystemServicesLockTest, WhileTheScreenIsLockedThePushToTalkKeyStartsNothingAndATakeUnderWayEnds) {
    test::FakeLogind logind(false, GetParam());
    test::FakeScreenSaver saver(true); // the screen is locked when the application starts
    SystemServices& s = services();
    HotkeyManager& hotkeys = s.hotkeys();
    DictationCoordinator& dictation = s.dictation();
    std::string log;
    hotkeys.onStart = [&] { log += "start "; };
    hotkeys.onFinish = [&] { log += "finish "; };
    hotkeys.onCancel = [&] { log += "cancel "; };
    s.bootstrap();
    ASSERT_EQ(hotkeys.status(), HotkeyManager::Status::active);
    ASSERT_TRUE(waitUntil([&] { return s.desktop().screenLock().isLocked(); }, 10'000));
    EXPECT_TRUE(hotkeys.isScreenLocked());
    EXPECT_TRUE(dictation.isScreenLocked());

    test::XKeyDriver keys;
    ASSERT_TRUE(keys.isOpen());
    keys.press(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return hotkeys.modifierHeld(); }, 10'000));
    keys.release(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return !hotkeys.modifierHeld(); }, 10'000));
    EXPECT_EQ(log, "");
    saver.setActive(false);
    ASSERT_TRUE(waitUntil([&] { return !dictation.isScreenLocked(); }, 10'000));
    EXPECT_FALSE(hotkeys.isScreenLocked());

    // Unlocked: the key starts a take; logind's lock during it ends it, and its release calls nothing.
    keys.press(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return hotkeys.recordingActive(); }, 10'000)) << log;
    logind.setLocked(true);
    ASSERT_TRUE(waitUntil([&] { return dictation.isScreenLocked(); }, 10'000));
    EXPECT_TRUE(hotkeys.isScreenLocked());
    EXPECT_FALSE(hotkeys.recordingActive());
    keys.release(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return !hotkeys.modifierHeld(); }, 10'000));
    EXPECT_EQ(log, "start ");
    logind.setLocked(false);
    ASSERT_TRUE(waitUntil([&] { return !dictation.isScreenLocked(); }, 10'000));

    keys.tap(XK_Control_R);
    ASSERT_TRUE(waitUntil([&] { return log == "start start finish "; }, 10'000)) << log;
    hotkeys.onStart = hotkeys.onFinish = hotkeys.onCancel = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Logind, SystemServicesLockTest,
                         testing::Values(test::FakeLogind::Process::inSession,
                                         test::FakeLogind::Process::outsideSessions),
                         [](const testing::TestParamInfo<test::FakeLogind::Process>& info) {
                             return info.param == test::FakeLogind::Process::inSession ? "InItsSession"
                                                                                       : "OutsideSessions";
                         });

} // namespace
