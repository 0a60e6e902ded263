// The live action table on the real service container (its own X desktop and sound server): the slots
// that act on the state and the settings, the pill switches, and the slots that have no service yet.
#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "PulseTestSession.h"
#include "quorvel/app/LiveActions.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/KeySpec.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/platform/audio/PulseInputDevices.h"
#include "quorvel/road/SystemServices.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Runs each slot of the action table directly, with no window or button, and reads the outcome
// from the state, the services or a recorded list of pill calls. The fixture builds one
// application state in a temporary folder, puts the services and then the action table on top of
// it, and replaces the login item with a fake and the pill with recording hooks. Slots report to
// the user through the state's toast, so many checks compare its exact text. Each test gets a new
// fixture, so no toast or recorded call carries over.
class LiveActionsTest : public testing::Test {
protected:
    // environment() runs while the members are still being built, and it reads dir and loginItem,
    // so both must stay declared above state.
    LiveActionsTest() : state(environment()) {
        // The hooks only run when a slot calls them, by which time calls exists, although it is
        // declared last.
        PillHooks pill{.showAtRest = [this] { calls << u"show"_s; },
                       .resetAndHide = [this] { calls << u"reset and hide"_s; },
                       .setRestHidden = [this](bool hidden) { calls << u"rest hidden %1"_s.arg(hidden); }};
        actions = liveActions({state, services, devices, loginItem, pill});
    }

    // Each call names the same folder, so a second AppState made from it reads what the first one
    // saved.
    AppStateEnvironment environment() { return test::environmentIn(dir.path(), Clock::system(), loginItem); }

    QTemporaryDir dir;
    test::FakeLoginItem loginItem;
    AppState state;
    // The speech runtime's tiny model in place of the downloaded one: without a model no take starts.
    SystemServices services{
        state, state.vocabulary(),
        SystemServicesOptions{.speechModelFolder = QStringLiteral(QV_ASR_TEST_DATA "/models/mixed")}};
    audio::PulseInputDevices devices;
    EngineActions actions;
    QStringList calls;
};

TEST_F(LiveActionsTest, SlotsWithoutAServiceSaySoAndDeletingEverythingToastsOnlyOnceDone) {
    actions.retryTranscription(QUuid::createUuid());
    EXPECT_EQ(state.toast(), u"Retrying isn't available yet"_s);
    actions.extractAudio(QUuid::createUuid());
    EXPECT_EQ(state.toast(), u"Extracting audio isn't available yet"_s);

    DictationEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTimeUtc();
    entry.polished = entry.raw = u"Call Anna back"_s;
    state.sessions().add(entry);
    // Stays empty if the toast never comes, so the check below fails for a missing toast as well
    // as for one shown while entries remain.
    std::optional<std::size_t> entriesAtToast;
    QObject::connect(&state, &AppState::toastChanged, [&] {
        if (state.toast() == u"Deleted everything"_s) entriesAtToast = state.sessions().entries().size();
    });
    actions.deleteAllData();
    EXPECT_EQ(entriesAtToast, 0u);
}

TEST_F(LiveActionsTest, TheLoginSwitchFollowsTheAutostartEntryAfterAFailureToo) {
    actions.setLaunchAtLogin(true);
    EXPECT_TRUE(state.launchAtLogin());
    EXPECT_NE(state.toast(), u"Couldn't change login item, check Settings"_s);

    loginItem.failing = true;
    actions.setLaunchAtLogin(false);
    EXPECT_TRUE(state.launchAtLogin()); // still registered: the switch shows it
    EXPECT_EQ(state.toast(), u"Couldn't change login item, check Settings"_s);
}

TEST_F(LiveActionsTest, PillSwitchesReachThePillAndAreSaved) {
    actions.setPillVisibility(false);
    actions.setPillVisibility(true);
    actions.setPillRestHidden(true);
    // The whole list is compared, so a missing, extra or reordered hook call fails; the bool true
    // is written as 1.
    EXPECT_EQ(calls, (QStringList{u"reset and hide"_s, u"show"_s, u"rest hidden 1"_s}));
    EXPECT_TRUE(state.pillVisible());
    EXPECT_TRUE(state.pillRestHidden());
    AppState reloaded(environment());
    EXPECT_TRUE(reloaded.pillRestHidden());
}

TEST_F(LiveActionsTest, AnUnknownTierIsRefusedAndAKeyThatDoesNotParseFallsBack) {
    const std::vector<PolishTier> before = state.polishTiers();
    actions.makePolishModelActive(u"no-such-tier"_s);
    EXPECT_EQ(state.toast(), u"That model isn't available yet"_s);
    EXPECT_EQ(state.polishTiers(), before);
    EXPECT_EQ(state.activatingTierID(), std::nullopt);

    actions.setPushToTalkKey(u"not a key"_s);
    // The toast quotes the text as it was given, while the hotkeys hold the default key.
    EXPECT_EQ(state.toast(), u"Push-to-talk key set to not a key"_s);
    EXPECT_EQ(services.hotkeys().pushToTalk(), HotkeyDefaults::pushToTalk);
}

// The sounds need no service of their own (the coordinator reads the setting at each cue); the lowering
// of other playback follows its switch during a take on the test's sound server.
TEST_F(LiveActionsTest, LowerMusicActsOnTheTakeUnderWayAndTheSoundsSwitchNeedsNoService) {
    using test::PulseTestSession;
    actions.setSounds(false);
    actions.setSounds(true);
    EXPECT_EQ(state.toast(), std::nullopt);

    PulseTestSession::addSpeakers();
    std::unique_ptr<QProcess> player;
    const quint32 music = PulseTestSession::playForever(u"speakers"_s, player);
    const std::vector<quint32> before = PulseTestSession::playbackVolumes().at(music);
    // Polls for up to 20 seconds and handles Qt events between readings, then takes one last
    // reading for the result.
    const auto musicIs = [&](auto check) {
        QDeadlineTimer deadline(20'000);
        while (!check(PulseTestSession::playbackVolumes().at(music)) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return check(PulseTestSession::playbackVolumes().at(music));
    };
    state.setPolishEnabled(false);
    state.setSoundsEnabled(false);
    // The take starts with lowering off, so the drop in volume is expected from the switch turned
    // on during it.
    state.setLowerMusic(false);
    services.dictation().start(1);
    state.setLowerMusic(true);
    actions.setLowerMusic(true);
    EXPECT_TRUE(musicIs([&](const auto& v) { return v.at(0) < before.at(0); })) << "lowered at once";
    state.setLowerMusic(false);
    actions.setLowerMusic(false);
    // Lowering is checked on the first channel only, but the return must match every channel's
    // earlier volume.
    EXPECT_TRUE(musicIs([&](const auto& v) { return v == before; })) << "set back exactly";
    services.dictation().cancel();
    services.dictation().discardHeld();
    EXPECT_EQ(state.toast(), std::nullopt);
}

} // namespace
} // namespace quorvel
