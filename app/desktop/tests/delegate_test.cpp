// The start-up's wiring on the real service container (its own X desktop and sound server): while the
// first-start flow has the screen, the hotkeys' callbacks leave the pill and the coordinator alone; once
// it ends, the same callbacks run the take.
#include "quorvel/app/AppDelegate.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/KeyRecorder.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/pill/PillWindow.h"
#include "quorvel/road/SystemServices.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

TEST(AppDelegateTest, HotkeysDoNothingWhileOnboardingIsUpAndRunTheTakeOnceItEnds) {
    AppDelegate delegate(AppState::shared());
    delegate.launch();
    HotkeyManager& keys = delegate.services()->hotkeys();
    DictationCoordinator& dictation = delegate.services()->dictation();
    PillController* pill = PillWindow::shared().controller();
    ASSERT_NE(pill, nullptr);
    std::vector<PillState> states;
    QObject::connect(pill, &PillController::stateChanged, [&](PillState s) { states.push_back(s); });
    AppState& onboarding = AppState::shared();

    // Nothing is recording: a key down or the lock key while the flow is up starts nothing.
    onboarding.setOnboardingActive(true);
    for (const auto& [name, callback] : {std::pair{"start", keys.onStart}, std::pair{"lock", keys.onLock}}) {
        callback();
        EXPECT_TRUE(states.empty()) << name;
        EXPECT_EQ(pill->currentTake(), 0u) << name;
        EXPECT_FALSE(dictation.isCapturing()) << name;
    }

    // The flow ends: the key starts a take, named by the pill.
    onboarding.setOnboardingActive(false);
    keys.onStart();
    ASSERT_EQ(states, std::vector{PillState::rec});
    const TakeId take = pill->currentTake();
    EXPECT_NE(take, 0u);

    // The flow comes back mid-take (the user reopened it): a release, Escape or the lock key do nothing.
    onboarding.setOnboardingActive(true);
    for (const auto& [name, callback] :
         {std::pair{"finish", keys.onFinish}, std::pair{"cancel", keys.onCancel},
          std::pair{"lock", keys.onLock}}) {
        callback();
        EXPECT_EQ(pill->state(), PillState::rec) << name;
        EXPECT_EQ(pill->currentTake(), take) << name;
    }
    EXPECT_EQ(states, std::vector{PillState::rec});

    // Once it ends, the release is heard again.
    onboarding.setOnboardingActive(false);
    keys.onCancel();
    EXPECT_NE(pill->state(), PillState::rec);
    EXPECT_GT(states.size(), 1u);
}

// A key of its own (no keyboard here), for a recorder that listens.
class SilentKeys final : public LocalKeyMonitor {
public:
    void install(std::function<bool(const LocalKeyEvent&)>) override {}
    void remove() override {}
};

// Pressing the push-to-talk key to record it as a setting must not start a take with it: the hotkeys
// see the keys of our own windows too.
TEST(AppDelegateTest, ThePushToTalkKeyStartsNoTakeWhileAKeyIsBeingRecorded) {
    AppDelegate delegate(AppState::shared());
    delegate.launch();
    AppState::shared().setOnboardingActive(false); // a returning user: the first-start flow is not up
    HotkeyManager& keys = delegate.services()->hotkeys();
    PillController* pill = PillWindow::shared().controller();
    ASSERT_NE(pill, nullptr);
    pill->reset();
    KeyRecorder recorder(std::make_unique<SilentKeys>());
    recorder.begin([](const QString&) {});
    keys.onStart();
    keys.onFinish(); // the key comes up again: nothing to finish
    EXPECT_EQ(pill->currentTake(), 0u);
    EXPECT_FALSE(delegate.services()->dictation().isCapturing());

    recorder.stop();
    keys.onStart();
    EXPECT_EQ(pill->state(), PillState::rec);
    keys.onCancel();
}

// The speech model a first start would download is already here: whether start-up loads it depends on
// whether the first-start flow takes the screen (it warms the models itself as it finishes).
ParakeetTranscriber::State::Kind speechModelAfterLaunch(bool onboardingCompleted) {
    AppState& state = AppState::shared();
    state.settingsFile().set("completedOnboarding", onboardingCompleted);
    state.settingsFile().save();
    AppDelegate delegate(
        state, SystemServicesOptions{.speechModelFolder = QStringLiteral(QV_ASR_TEST_DATA "/models/mixed")});
    delegate.launch();
    EXPECT_EQ(state.onboardingActive(), !onboardingCompleted);
    ParakeetTranscriber& speech = delegate.services()->transcriber();
    EXPECT_TRUE(speech.isModelDownloaded());
    // The recogniser takes its work in order: once a take sent after start-up is answered, a warm-up
    // that start-up asked for has begun.
    bool answered = false;
    speech.transcribe(std::vector<float>(ParakeetTranscriber::minimumSamples, 0.0f),
                      [&](ParakeetTranscriber::TranscriptionOutcome) { answered = true; });
    EXPECT_TRUE(test::waitUntil([&] { return answered; }, 60000));
    const auto kind = speech.state().kind;
    state.setOnboardingActive(false);
    return kind;
}

TEST(AppDelegateTest, StartUpLoadsTheInstalledModelsOnlyWhenTheFirstStartFlowIsNotUp) {
    EXPECT_EQ(speechModelAfterLaunch(false), ParakeetTranscriber::State::Kind::unloaded);
}

TEST(AppDelegateTest, StartUpLoadsTheInstalledSpeechModelForAReturningUser) {
    EXPECT_NE(speechModelAfterLaunch(true), ParakeetTranscriber::State::Kind::unloaded);
}

} // namespace
} // namespace quorvel
