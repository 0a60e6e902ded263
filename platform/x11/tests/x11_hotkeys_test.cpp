// The hotkeys on a real X server: XTest key events, read back through XInput 2 raw events, drive the
// take state machine.
#include "CoreTestSupport.h"
#include "OwnKeyEvents.h"
#include "X11Connection.h"
#include "X11KeySource.h"
#include "X11KeySynthesizer.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "support/XKeyDriver.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using namespace quorvel::x11;
using quorvel::test::XKeyDriver;

namespace {

class GrantedProbe final : public PermissionProbe {
public:
    bool isGranted(Permission) override { return true; }
    QString instructions(Permission) const override { return {}; }
};

// The backend's parts on one display, with a manager whose callbacks write a log.
struct Backend {
    explicit Backend(const QString& display = {})
        : connection(display), source(connection, own), keys(connection, own) {
        manager.onStart = [this] { log += "start "; };
        manager.onLock = [this] { log += "lock "; };
        manager.onFinish = [this] { log += "finish "; };
        manager.onCancel = [this] { log += "cancel "; };
    }
    X11Connection connection;
    OwnKeyEvents own;
    X11KeySource source;
    X11KeySynthesizer keys;
    GrantedProbe probe;
    HotkeyManager manager{source, probe};
    std::string log;
};

// Lets the X server's events arrive, until the log reads `expected` or five seconds pass.
std::string waitFor(Backend& backend, const std::string& expected) {
    QElapsedTimer timer;
    timer.start();
    while (backend.log != expected && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return backend.log;
}

// Nothing more arrives for a moment.
std::string settle(Backend& backend) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return backend.log;
}

class X11HotkeysTest : public ::testing::Test {
protected:
    void install(const QString& pushToTalk) {
        backend.manager.setPushToTalk(*KeySpec::parse(pushToTalk));
        backend.manager.install();
        ASSERT_EQ(backend.manager.status(), HotkeyManager::Status::active);
    }
    Backend backend;
    XKeyDriver driver;
};

TEST_F(X11HotkeysTest, RightCtrlHeldAndReleased) {
    install(u"right ctrl"_s);
    driver.press(XK_Control_L); // the left one is not push-to-talk
    driver.release(XK_Control_L);
    EXPECT_EQ(settle(backend), "");
    driver.press(XK_Control_R);
    EXPECT_EQ(waitFor(backend, "start "), "start ");
    driver.press(XK_Shift_L); // more modifiers while held call nothing
    driver.release(XK_Shift_L);
    driver.release(XK_Control_R);
    EXPECT_EQ(waitFor(backend, "start finish "), "start finish ");
}

TEST_F(X11HotkeysTest, CharacterKeyWithLockAndEscape) {
    install(u"f5"_s);
    driver.press(XK_F5);
    driver.press(XK_F5); // a repeat
    EXPECT_EQ(waitFor(backend, "start "), "start ");
    driver.tap(XK_space);
    driver.release(XK_F5);
    EXPECT_EQ(waitFor(backend, "start lock "), "start lock ");
    EXPECT_EQ(settle(backend), "start lock "); // locked: the release does nothing
    driver.tap(XK_F5);
    EXPECT_EQ(waitFor(backend, "start lock finish "), "start lock finish ");

    driver.press(XK_F5);
    driver.tap(XK_Escape);
    driver.release(XK_F5);
    EXPECT_EQ(waitFor(backend, "start lock finish start cancel "), "start lock finish start cancel ");
    driver.tap(XK_Escape); // idle: nothing
    EXPECT_EQ(settle(backend), "start lock finish start cancel ");
}

// Keys the backend sends itself (a paste's Ctrl+V) must not drive the hotkeys; other XTest input does.
TEST_F(X11HotkeysTest, OwnSynthesisedKeysAreIgnored) {
    install(u"ctrl"_s);
    ASSERT_TRUE(backend.keys.sendPaste(PasteChord::ctrlShiftV));
    ASSERT_TRUE(backend.keys.sendPaste(PasteChord::ctrlV));
    EXPECT_EQ(settle(backend), "");
    driver.tap(XK_Control_L);
    EXPECT_EQ(waitFor(backend, "start finish "), "start finish ");
}

TEST_F(X11HotkeysTest, LettersFollowTheKeyboardLayout) {
    install(u"y"_s);
    const int zKeyOnUs = driver.keycode(XK_z);
    ASSERT_EQ(QProcess::execute(u"setxkbmap"_s, {u"de"_s}), 0);
    QCoreApplication::processEvents();
    driver.key(zKeyOnUs, true); // the key labelled Y on a German keyboard
    driver.key(zKeyOnUs, false);
    EXPECT_EQ(waitFor(backend, "start finish "), "start finish ");
    QProcess::execute(u"setxkbmap"_s, {u"us"_s});
}

TEST_F(X11HotkeysTest, TheWatchdogSeesWhetherTheKeyIsStillHeld) {
    install(u"right ctrl"_s);
    driver.press(XK_Control_R);
    ASSERT_EQ(waitFor(backend, "start "), "start ");
    const auto held = backend.source.heldKeys();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->flags & ModifierFlag::rightControl, ModifierFlag::rightControl);
    EXPECT_FALSE(backend.manager.endTakeIfKeyReleased());
    driver.release(XK_Control_R);
    EXPECT_EQ(waitFor(backend, "start finish "), "start finish ");
}

// A held key whose keyboard goes away is released: the take ends instead of recording on.
TEST_F(X11HotkeysTest, UnpluggingTheKeyboardReleasesItsKeys) {
    install(u"right ctrl"_s);
    ASSERT_TRUE(driver.addKeyboard());
    driver.press(XK_Control_R);
    ASSERT_EQ(waitFor(backend, "start "), "start ");
    driver.unplug();
    EXPECT_EQ(waitFor(backend, "start finish "), "start finish ");
}

// A held key whose X connection breaks sends no release: the take ends all the same, and the status
// says the keys are not watched (a permission refresh re-arms once the display answers again).
TEST_F(X11HotkeysTest, LosingTheDisplayEndsTheTake) {
    quorvel::test::XSession other;
    ASSERT_TRUE(other.start({u"--no-wm"_s, u"--no-atspi"_s}, false));
    Backend remote(other.display());
    XKeyDriver remoteDriver(other.display());
    remote.manager.install();
    ASSERT_EQ(remote.manager.status(), HotkeyManager::Status::active);
    remoteDriver.press(XK_Control_R);
    ASSERT_EQ(waitFor(remote, "start "), "start ");
    remoteDriver.abandon();
    other.stop();
    EXPECT_EQ(waitFor(remote, "start finish "), "start finish ");
    EXPECT_EQ(remote.manager.status(), HotkeyManager::Status::needsPermission);
    EXPECT_FALSE(remote.manager.recordingActive());
}

} // namespace
