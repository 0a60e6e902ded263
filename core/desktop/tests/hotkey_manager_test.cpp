/*
 * Drives the hotkey manager with hand-made key events and checks which of its four callbacks run
 * and in what order. Each callback appends a word to a string, so a whole take reads as "start
 * lock finish ". The large table runs every row on a fresh manager; the other tests use the
 * fixture and cover arming, permissions, a lost source and the watchdog. The fixture's manager
 * runs on a manual clock, so its retries happen when a test advances it.
 */
#include "CoreTestSupport.h"
#include "FakeKeyEventSource.h"
#include "ManualClock.h"
#include "quorvel/core/desktop/HotkeyManager.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::FakeKeyEventSource;
using quorvel::test::FakePermissionProbe;
namespace F = ModifierFlag;

namespace {

constexpr std::uint16_t f5 = 96, space = 49, escape = 53, letterA = 0;
const KeySpec fn = KeySpec::modifier(F::function);
// Right Ctrl is both flags together, as the source reports it. With the general flag alone the
// left key would answer too.
const KeySpec rightCtrl = KeySpec::modifier(F::control | F::rightControl);

class HotkeyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.onStart = [this] { log += "start "; };
        manager.onLock = [this] { log += "lock "; };
        manager.onFinish = [this] { log += "finish "; };
        manager.onCancel = [this] { log += "cancel "; };
    }
    void install(KeySpec pushToTalk) {
        // Set before install(), when a key change does not yet start the source, so starts is 1
        // afterwards.
        manager.setPushToTalk(pushToTalk);
        manager.install();
    }
    // Empties the log, so each check sees just the calls made since the one before.
    std::string take() { return std::exchange(log, {}); }

    test::ManualClock clock;
    FakeKeyEventSource source;
    FakePermissionProbe probe;
    HotkeyManager manager{source, probe, clock};
    std::string log;
};

TEST_F(HotkeyManagerTest, StartsIdleUnarmedAndArmsOnceWhenInstalled) {
    EXPECT_EQ(manager.status(), HotkeyManager::Status::inactive);
    EXPECT_EQ(manager.pushToTalk(), HotkeyDefaults::pushToTalk);
    EXPECT_EQ(manager.lockKey(), KeySpec::character(space));
    EXPECT_TRUE(manager.lockEnabled());
    EXPECT_FALSE(source.listening());
    manager.install();
    manager.install();
    EXPECT_EQ(source.starts, 1);
    EXPECT_EQ(manager.status(), HotkeyManager::Status::active);
}

// A source that binds named shortcuts learns the keys before every start, the new one on a change.
TEST_F(HotkeyManagerTest, TheSourceIsToldTheKeysBeforeEachStart) {
    manager.install();
    ASSERT_TRUE(source.watched);
    EXPECT_EQ(*source.watched, std::pair(HotkeyDefaults::pushToTalk, KeySpec::character(space)));
    manager.setPushToTalk(KeySpec::character(f5));
    manager.setLockKey(KeySpec::character(letterA));
    // One start from install() and one for each of the two key changes.
    EXPECT_EQ(source.starts, 3);
    EXPECT_EQ(*source.watched, std::pair(KeySpec::character(f5), KeySpec::character(letterA)));
}

struct Sequence {
    const char* name;
    KeySpec pushToTalk;
    std::function<void(FakeKeyEventSource&, HotkeyManager&)> events;
    const char* expected;
};

// The take table as the keys drive it, each row a sequence of events from idle.
TEST_F(HotkeyManagerTest, KeySequencesDriveTheTakeTable) {
    const Sequence sequences[] = {
        {"modifier press and release", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             s.flags(0);
         },
         "start finish "},
        {"other modifiers while the key is held call nothing", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             // The fn flag is still set, so the added Shift is neither a release nor a new press.
             s.flags(F::function | F::shift);
             s.flags(F::function);
             s.flags(0);
         },
         "start finish "},
        {"a press needs every flag of the key", KeySpec::modifier(F::control | F::shift),
         [](auto& s, auto&) {
             s.flags(F::control);
             // Control alone lacked Shift; this event completes the pair and starts the take, and
             // the next one loses Control and finishes it.
             s.flags(F::control | F::shift);
             s.flags(F::shift);
         },
         "start finish "},
        {"right ctrl is not the left one", rightCtrl,
         [](auto& s, auto&) {
             s.flags(F::control);
             s.flags(0);
             s.flags(F::control | F::rightControl);
             // F::control is still set but the pair is no longer complete, which counts as the
             // release.
             s.flags(F::control); // right released, left still held
         },
         "start finish "},
        {"plain ctrl answers either side", KeySpec::modifier(F::control),
         [](auto& s, auto&) {
             // The side flag is extra here: plain Ctrl asks for F::control, which the right key
             // sets as well.
             s.flags(F::control | F::rightControl);
             s.flags(0);
         },
         "start finish "},
        {"character key repeats start once", KeySpec::character(f5),
         [](auto& s, auto&) {
             s.down(f5);
             // A held key repeats as further key-downs without a key-up between, and they must not
             // start a second take.
             s.down(f5);
             s.down(f5);
             s.up(f5);
         },
         "start finish "},
        {"lock, release, press finishes, its release is silent", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             // Space turns the held take into a locked one, so the release that follows does not
             // finish it. The next press does, and the release after that has nothing left to end.
             s.down(space);
             s.flags(0);
             s.flags(F::function);
             s.flags(0);
         },
         "start lock finish "},
        {"locked character key: up is silent, next down finishes", KeySpec::character(f5),
         [](auto& s, auto&) {
             s.down(f5);
             s.down(space);
             s.up(f5);
             s.down(f5);
             s.up(f5);
         },
         "start lock finish "},
        // The press that finishes a locked take is spent until its release: held past the repeat
        // delay, it must not start a take of its own.
        {"locked character key: the finishing press's repeats start nothing", KeySpec::character(f5),
         [](auto& s, auto&) {
             s.down(f5);
             s.down(space);
             s.up(f5);
             // This press finishes the locked take. The two downs after it are its repeats and
             // stay silent, the up ends the press, and the down after that starts a new take.
             s.down(f5);
             s.down(f5);
             s.down(f5);
             s.up(f5);
             s.down(f5);
             s.up(f5);
         },
         "start lock finish start finish "},
        {"lock key only while recording", fn, [](auto& s, auto&) { s.down(space); }, ""},
        {"lock locks once", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             s.down(space);
             s.down(space);
         },
         "start lock "},
        {"escape while idle does nothing", fn, [](auto& s, auto&) { s.down(escape); }, ""},
        {"escape while recording cancels", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             s.down(escape);
             // The take is already cancelled, so letting go of the key must not add a finish.
             s.flags(0);
         },
         "start cancel "},
        {"escape while locked cancels", KeySpec::character(f5),
         [](auto& s, auto&) {
             s.down(f5);
             s.down(space);
             s.down(escape);
             // A cancelled take leaves the key ready: this down starts a new take although no
             // key-up came since the first.
             s.down(f5);
         },
         "start lock cancel start "},
        {"lock disabled never locks", fn,
         [](auto& s, auto& m) {
             m.setLockEnabled(false);
             s.flags(F::function);
             s.down(space);
             s.flags(0);
         },
         "start finish "},
        {"a lock key that is a modifier never locks", fn,
         [](auto& s, auto& m) {
             // A modifier reaches the manager as a change of flags and not as a key-down, so Shift
             // does not lock.
             m.setLockKey(KeySpec::modifier(F::shift));
             s.flags(F::function);
             s.flags(F::function | F::shift);
             s.flags(0);
         },
         "start finish "},
        {"flags do nothing for a character key", KeySpec::character(letterA),
         [](auto& s, auto&) {
             s.flags(F::function);
             s.flags(0);
         },
         ""},
        {"keys without a code do nothing", fn,
         [](auto& s, auto&) {
             s.flags(F::function);
             // With no code there is nothing to compare with the lock key or Escape, so the take
             // goes on to its normal finish.
             s.send({KeyEvent::Type::keyDown, 0, std::nullopt});
             s.flags(0);
         },
         "start finish "},
        {"changing a key while recording finishes", fn,
         [](auto& s, auto& m) {
             s.flags(F::function);
             // The key change starts the source again and finishes the take at this point; the
             // release after it is silent.
             m.setLockKey(KeySpec::character(f5));
             s.flags(0);
         },
         "start finish "},
        {"re-arming while locked finishes", fn,
         [](auto& s, auto& m) {
             s.flags(F::function);
             s.down(space);
             m.setPushToTalk(KeySpec::character(f5));
             s.down(f5);
             s.up(f5);
         },
         "start lock finish start finish "},
        // While the screen is locked the keys belong to the locker's prompt.
        {"the screen locked: the keys start and lock nothing", fn,
         [](auto& s, auto& m) {
             m.setScreenLocked(true);
             s.flags(F::function);
             s.down(space);
             s.down(escape);
             s.flags(0);
         },
         ""},
        {"the screen locked: a character key starts nothing", KeySpec::character(f5),
         [](auto& s, auto& m) {
             m.setScreenLocked(true);
             s.down(f5);
             s.down(space);
             s.up(f5);
         },
         ""},
        {"the screen locking ends a held take without a call; its release calls nothing", fn,
         [](auto& s, auto& m) {
             s.flags(F::function);
             // The take ends with neither finish nor cancel, which is why the expected text stops
             // at "start ".
             m.setScreenLocked(true);
             s.down(space);
             s.flags(0);
         },
         "start "},
        {"the screen locking ends a locked take without a call; the key starts nothing",
         KeySpec::character(f5),
         [](auto& s, auto& m) {
             s.down(f5);
             s.down(space);
             s.up(f5);
             m.setScreenLocked(true);
             s.down(f5);
             s.up(f5);
         },
         "start lock "},
        {"unlocked, a modifier held through the unlock starts only when pressed again", fn,
         [](auto& s, auto& m) {
             m.setScreenLocked(true);
             s.flags(F::function);
             m.setScreenLocked(false);
             // fn is still held from before the unlock. A change of another modifier brings a new
             // event with fn set, and it must not pass for a press; fn has to go up first.
             s.flags(F::function | F::shift);
             s.flags(0);
             s.flags(F::function);
             s.flags(0);
         },
         "start finish "},
        {"unlocked, a character key's repeats start nothing until it is pressed again",
         KeySpec::character(f5),
         [](auto& s, auto& m) {
             s.down(f5);
             m.setScreenLocked(true);
             s.down(f5);
             m.setScreenLocked(false);
             // Still the press from before the lock, as no key-up has come. The first "start "
             // belongs to it; the second comes from the down after the release.
             s.down(f5);
             s.up(f5);
             s.down(f5);
             s.up(f5);
         },
         "start start finish "},
    };
    for (const Sequence& sequence : sequences) {
        // A fresh source, probe and manager for each row, so a take left open, as in "lock locks
        // once", cannot reach the next row.
        FakeKeyEventSource s;
        FakePermissionProbe p;
        HotkeyManager m(s, p);
        std::string got;
        m.onStart = [&] { got += "start "; };
        m.onLock = [&] { got += "lock "; };
        m.onFinish = [&] { got += "finish "; };
        m.onCancel = [&] { got += "cancel "; };
        m.setPushToTalk(sequence.pushToTalk);
        m.install();
        sequence.events(s, m);
        EXPECT_EQ(got, sequence.expected) << sequence.name;
    }
}

TEST_F(HotkeyManagerTest, UnsetCallbacksStillChangeTheState) {
    // onStart and onFinish are empty functions here; the state must change without calling them.
    manager.onStart = nullptr;
    manager.onFinish = nullptr;
    install(fn);
    source.flags(F::function);
    EXPECT_TRUE(manager.recordingActive());
    source.flags(0);
    EXPECT_FALSE(manager.recordingActive());
}

TEST_F(HotkeyManagerTest, MissingPermissionsShowInTheStatusAndRegainingThemReArms) {
    probe.missing = {Permission::inputMonitoring};
    install(fn);
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);
    EXPECT_TRUE(source.listening()); // armed all the same
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::needsPermission);
    EXPECT_EQ(source.starts, 1);

    source.flags(F::function);
    probe.missing.clear();
    // Going from needsPermission to active is what arms the source again, hence the second start.
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::active);
    EXPECT_EQ(source.starts, 2);
    EXPECT_EQ(take(), "start finish "); // the re-arm ended the take

    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::active);
    EXPECT_EQ(source.starts, 2); // active stays as it is
    probe.missing = {Permission::accessibility};
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::needsPermission);
}

TEST_F(HotkeyManagerTest, PausedOrUninstalledManagerLeavesTheListenersAlone) {
    manager.setPushToTalk(KeySpec::character(f5));
    // A key change before install() is stored but starts nothing.
    EXPECT_EQ(source.starts, 0);
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::inactive);
    manager.install();
    manager.setPaused(true);
    manager.setPushToTalk(fn);
    probe.missing = {Permission::accessibility};
    // While paused the status stays as it was, although the probe now reports a missing
    // permission; neither this refresh nor the key change starts the source.
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::active);
    EXPECT_EQ(source.starts, 1);
}

TEST_F(HotkeyManagerTest, ASourceThatCannotStartNeedsPermission) {
    source.startSucceeds = false;
    install(fn);
    // Every permission is granted here; the failed start by itself gives this status, and the next
    // refresh tries again.
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);
    source.startSucceeds = true;
    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::active);
}

// A lost source sends no release: a held take must not record on until the recorder's limit.
TEST_F(HotkeyManagerTest, LosingTheSourceEndsTheTakeHeldOrLocked) {
    install(fn);
    source.flags(F::function);
    // The fn release is not sent. The finish below comes from the loss itself.
    source.lose();
    EXPECT_EQ(take(), "start finish ");
    EXPECT_FALSE(manager.recordingActive());
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);

    EXPECT_EQ(manager.refreshPermissionStatus(), HotkeyManager::Status::active); // back
    source.flags(F::function);
    source.down(space);
    source.lose();
    EXPECT_EQ(take(), "start lock finish ");
    EXPECT_FALSE(manager.isLocked());
}

// With the permissions unchanged no refresh comes from the permissions monitor: the manager tries
// again by itself until the source starts.
TEST_F(HotkeyManagerTest, ALostSourceIsArmedAgainByItself) {
    install(fn);
    // Set before the loss, so that the manager's tries fail from the first one on.
    source.startSucceeds = false;
    source.lose();
    clock.advance(HotkeyManager::rearmRetryPeriod * 3);
    EXPECT_EQ(source.starts, 4); // the install and three tries
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);
    source.startSucceeds = true;
    clock.advance(HotkeyManager::rearmRetryPeriod);
    EXPECT_EQ(manager.status(), HotkeyManager::Status::active);
    // Once the source runs, no retry may stay scheduled.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    source.flags(F::function);
    EXPECT_EQ(take(), "start ");
}

TEST_F(HotkeyManagerTest, WatchdogEndsAHeldTakeWhoseKeyIsNoLongerDown) {
    install(rightCtrl);
    EXPECT_FALSE(manager.endTakeIfKeyReleased()); // idle
    source.flags(F::control | F::rightControl);
    // The source confirms that both flags are down, so the take goes on.
    source.held = HeldKeys{F::control | F::rightControl, {}};
    EXPECT_FALSE(manager.endTakeIfKeyReleased());
    source.held.reset(); // the source cannot tell: leave it
    EXPECT_FALSE(manager.endTakeIfKeyReleased());
    // The general flag alone is down, and right Ctrl needs both, so its key counts as released.
    source.held = HeldKeys{F::control, {}}; // the release was lost
    EXPECT_TRUE(manager.endTakeIfKeyReleased());
    EXPECT_EQ(take(), "start finish ");
    source.flags(0); // the late release changes nothing
    source.flags(F::control | F::rightControl);
    EXPECT_EQ(take(), "start ");

    source.down(space); // locked: the key is not held on purpose
    // Nothing at all is held, which for an unlocked take would end it.
    source.held = HeldKeys{};
    EXPECT_FALSE(manager.endTakeIfKeyReleased());

    manager.setPushToTalk(KeySpec::character(f5));
    // Drops "lock finish ": the lock from Space above and the finish from the key change, so the
    // next check starts from an empty log.
    take();
    source.down(f5);
    source.held = HeldKeys{0, {f5}};
    EXPECT_FALSE(manager.endTakeIfKeyReleased());
    source.held = HeldKeys{0, {space}};
    EXPECT_TRUE(manager.endTakeIfKeyReleased());
    EXPECT_EQ(take(), "start finish ");
}

} // namespace
