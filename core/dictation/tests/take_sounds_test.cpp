// What a take does to the sound: the tick at its start and the pop once its text is inserted, as the
// sounds setting says; other programs' playback down from the start until the capture ends, however it
// ends, as the lower-music setting says, and never left down.
#include "DictationRig.h"

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::DictationRig;
using Calls = std::vector<std::string>;

namespace {

TEST(TakeSoundsTest, EachWayATakeEndsLeavesThePlaybackAsItFoundIt) {
    struct Case {
        const char* name;
        bool sounds, lowerMusic;
        std::function<void(DictationRig&)> take;
        Calls calls;
    };
    const auto dictate = [](DictationRig& rig) {
        rig.dictate(1, 16'000);
        ASSERT_TRUE(rig.runUntilEnded(1));
    };
    // Key down and, when given, that many samples of speech; the take goes on recording.
    const auto record = [](DictationRig& rig, std::size_t samples) {
        rig.coordinator.start(1);
        ASSERT_TRUE(rig.capturing());
        if (samples) rig.source->feed(std::vector<float>(samples, 0.1f));
    };
    const Case cases[] = {
        {"both on", true, true, dictate, {"tick", "lower", "restore", "pop"}},
        {"sounds only", true, false, dictate, {"tick", "pop"}},
        {"lower music only", false, true, dictate, {"lower", "restore"}},
        {"both off", false, false, dictate, {}},
        {"cancelled, then undone",
         true,
         true,
         [&](DictationRig& rig) {
             record(rig, 16'000);
             rig.coordinator.cancel();
             rig.settle();
             EXPECT_EQ(rig.sound.calls, (Calls{"tick", "lower", "restore"})) << "set back at the cancel";
             rig.coordinator.undo();
             ASSERT_TRUE(rig.runUntilEnded(1));
         },
         {"tick", "lower", "restore", "pop"}},
        {"cancelled and dropped",
         true,
         true,
         [&](DictationRig& rig) {
             record(rig, 0);
             rig.coordinator.cancel();
             rig.coordinator.discardHeld();
             rig.settle();
         },
         {"tick", "lower", "restore"}},
        {"the recorder does not start",
         true,
         true,
         [](DictationRig& rig) {
             rig.source->setAccess(MicrophoneAccess::noMicrophone);
             rig.coordinator.start(1);
             ASSERT_TRUE(rig.runUntilEnded(1));
         },
         {"tick", "lower", "restore"}},
        {"the microphone goes away",
         true,
         true,
         [&](DictationRig& rig) {
             record(rig, 16'000);
             rig.source->fail(RecorderError::deviceLost(u"unplugged"_s));
             ASSERT_TRUE(rig.runUntilEnded(1));
             rig.coordinator.finish();
         },
         {"tick", "lower", "restore", "pop"}},
        {"nothing recognised",
         true,
         true,
         [](DictationRig& rig) {
             rig.dictate(1, 800);
             ASSERT_TRUE(rig.runUntilEnded(1));
         },
         {"tick", "lower", "restore"}},
        {"the text lands on the clipboard instead",
         true,
         true,
         [](DictationRig& rig) {
             rig.desktop.available = false;
             rig.dictate(1, 16'000);
             ASSERT_TRUE(rig.runUntilEnded(1));
         },
         {"tick", "lower", "restore"}},
        {"no model to polish with: no take",
         true,
         true,
         [](DictationRig& rig) {
             QDir(ModelPaths::llm()).removeRecursively();
             rig.coordinator.start(1);
             ASSERT_TRUE(rig.runUntilEnded(1));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationRig rig;
        rig.state->setSoundsEnabled(c.sounds);
        rig.state->setLowerMusic(c.lowerMusic);
        c.take(rig);
        rig.settle();
        EXPECT_EQ(rig.sound.calls, c.calls);
    }
}

TEST(TakeSoundsTest, TurningLowerMusicOnOrOffMidTakeActsAtOnceAndOnlyOnce) {
    DictationRig rig;
    rig.state->setSoundsEnabled(false);
    rig.state->setLowerMusic(false);
    rig.coordinator.setLowerMusic(true); // no take: nothing to lower
    EXPECT_TRUE(rig.sound.calls.empty());

    rig.coordinator.start(1);
    ASSERT_TRUE(rig.capturing());
    rig.state->setLowerMusic(true);
    rig.coordinator.setLowerMusic(true);
    rig.coordinator.setLowerMusic(true);
    EXPECT_EQ(rig.sound.calls, (Calls{"lower"}));
    rig.state->setLowerMusic(false);
    rig.coordinator.setLowerMusic(false);
    EXPECT_EQ(rig.sound.calls, (Calls{"lower", "restore"}));
    rig.source->feed(std::vector<float>(16'000, 0.1f));
    rig.coordinator.finish();
    ASSERT_TRUE(rig.runUntilEnded(1));
    EXPECT_EQ(rig.sound.calls, (Calls{"lower", "restore"})) << "set back once";
}

TEST(TakeSoundsTest, ACoordinatorThatGoesAwayMidTakeSetsThePlaybackBack) {
    DictationRig rig;
    rig.state->setLowerMusic(true);
    auto coordinator = std::make_unique<DictationCoordinator>(rig, rig.desktop.clock);
    coordinator->setState(rig.state.get());
    coordinator->start(1);
    ASSERT_TRUE(rig.capturing());
    EXPECT_EQ(rig.sound.calls, (Calls{"tick", "lower"}));
    coordinator.reset(); // quitting mid-take
    EXPECT_EQ(rig.sound.calls, (Calls{"tick", "lower", "restore"}));
}

} // namespace
