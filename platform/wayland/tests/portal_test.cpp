// The portal clients against a fake portal of our own on the test's private session bus, with the
// portals' real names and signatures: the global shortcuts driving a take, the remote-desktop
// keyboard with its remembered consent and the clipboard that comes with it, each granted, refused
// and revoked mid-way; and the frontmost application from GNOME Shell's introspection.
#include "CoreTestSupport.h"
#include "FakeKeyEventSource.h"
#include "GlobalShortcutsKeySource.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "PasteboardSnapshots.h"
#include "PortalClipboard.h"
#include "RemoteDesktopKeyboard.h"
#include "SessionClipboard.h"
#include "VirtualKeyboard.h"
#include "WaylandFrontmostApplication.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/insertion/KeystrokeInserter.h"
#include "support/FakePortal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::wayland;
using quorvel::test::FakePortal;
using quorvel::test::snapshotOf;
using quorvel::test::waitUntil;
namespace F = ModifierFlag;

namespace {

constexpr std::uint16_t f5 = 96;
using ShortcutState = GlobalShortcutsKeySource::State;

class ShortcutsTest : public ::testing::Test {
protected:
    void install(KeySpec pushToTalk) {
        HotkeyManager& manager = *manager_;
        manager.onStart = [this] { log += "start "; };
        manager.onLock = [this] { log += "lock "; };
        manager.onFinish = [this] { log += "finish "; };
        manager.onCancel = [this] { log += "cancel "; };
        manager.setPushToTalk(pushToTalk);
        manager.install();
    }
    bool waitForLog(const std::string& expected) {
        return waitUntil([&] { return log == expected; }, 20'000);
    }

    test::ManualClock clock;
    test::FakePermissionProbe probe;
    std::string log;
    HotkeyManager* manager_ = nullptr;
};

TEST_F(ShortcutsTest, BoundShortcutsDriveATakeFromPressToRelease) {
    FakePortal portal;
    GlobalShortcutsKeySource source(QDBusConnection::sessionBus());
    HotkeyManager manager(source, probe, clock);
    this->manager_ = &manager;
    install(KeySpec::character(f5));
    EXPECT_EQ(manager.status(), HotkeyManager::Status::active);
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::bound; }));
    // The push-to-talk key is proposed; lock and cancel get no key of their own by default.
    EXPECT_EQ(portal.lines(QStringLiteral("BindShortcuts")),
              QStringList{QStringLiteral("BindShortcuts push-to-talk=F5 lock= cancel=")});
    EXPECT_EQ(source.triggers().value(GlobalShortcutsKeySource::pushToTalkId).toString(),
              QStringLiteral("F5"));

    portal.send(QStringLiteral("press push-to-talk"));
    ASSERT_TRUE(waitForLog("start ")) << qPrintable(portal.lines().join(u'|')) << log;
    ASSERT_TRUE(source.heldKeys());
    EXPECT_TRUE(source.heldKeys()->codes.contains(f5));
    portal.send(QStringLiteral("press lock"));
    portal.send(QStringLiteral("release push-to-talk"));
    ASSERT_TRUE(waitForLog("start lock "));
    EXPECT_TRUE(manager.isLocked());
    portal.send(QStringLiteral("press push-to-talk"));
    ASSERT_TRUE(waitForLog("start lock finish "));
    portal.send(QStringLiteral("release push-to-talk"));
    portal.send(QStringLiteral("press push-to-talk"));
    portal.send(QStringLiteral("press cancel"));
    ASSERT_TRUE(waitForLog("start lock finish start cancel "));
}

TEST_F(ShortcutsTest, AModifierPushToTalkIsHeldWhileTheShortcutIs) {
    FakePortal portal;
    GlobalShortcutsKeySource source(QDBusConnection::sessionBus());
    HotkeyManager manager(source, probe, clock);
    this->manager_ = &manager;
    install(HotkeyDefaults::pushToTalk);
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::bound; }));
    // A modifier alone cannot be a desktop shortcut: the user picks the key in the dialog.
    EXPECT_EQ(portal.lines(QStringLiteral("BindShortcuts")),
              QStringList{QStringLiteral("BindShortcuts push-to-talk= lock= cancel=")});
    portal.send(QStringLiteral("press push-to-talk"));
    ASSERT_TRUE(waitForLog("start "));
    EXPECT_EQ(source.heldKeys()->flags, F::control | F::rightControl);
    portal.send(QStringLiteral("release push-to-talk"));
    ASSERT_TRUE(waitForLog("start finish "));
    EXPECT_EQ(source.heldKeys()->flags, 0u);
}

TEST_F(ShortcutsTest, ARefusalIsNotAskedAgainUntilTheUserAsks) {
    FakePortal portal({QStringLiteral("--shortcuts"), QStringLiteral("refuse")});
    GlobalShortcutsKeySource source(QDBusConnection::sessionBus());
    HotkeyManager manager(source, probe, clock);
    this->manager_ = &manager;
    install(KeySpec::character(f5));
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::refused; }));
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);
    // The hotkeys try again every 2 s; no dialog comes back for it.
    clock.advance(HotkeyManager::rearmRetryPeriod * 3);
    EXPECT_EQ(portal.lines(QStringLiteral("BindShortcuts")).size(), 1);
    source.bind();
    ASSERT_TRUE(portal.waitFor(QStringLiteral("BindShortcuts push-to-talk=F5 lock= cancel=")));
    EXPECT_TRUE(waitUntil([&] { return portal.lines(QStringLiteral("BindShortcuts")).size() == 2; }));
}

TEST_F(ShortcutsTest, ShortcutsRevokedMidTakeEndTheTake) {
    FakePortal portal;
    GlobalShortcutsKeySource source(QDBusConnection::sessionBus());
    HotkeyManager manager(source, probe, clock);
    this->manager_ = &manager;
    install(KeySpec::character(f5));
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::bound; }));
    portal.send(QStringLiteral("press push-to-talk"));
    ASSERT_TRUE(waitForLog("start "));
    portal.send(QStringLiteral("close-shortcuts"));
    ASSERT_TRUE(waitForLog("start finish "));
    EXPECT_EQ(source.state(), ShortcutState::revoked);
    EXPECT_EQ(manager.status(), HotkeyManager::Status::needsPermission);
    EXPECT_FALSE(source.heldKeys());
}

TEST_F(ShortcutsTest, ANewKeyIsBoundInANewSession) {
    FakePortal portal;
    GlobalShortcutsKeySource source(QDBusConnection::sessionBus());
    HotkeyManager manager(source, probe, clock);
    this->manager_ = &manager;
    install(KeySpec::character(f5));
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::bound; }));
    manager.setPushToTalk(KeySpec::character(KeyCode::space));
    ASSERT_TRUE(portal.waitFor(QStringLiteral("BindShortcuts push-to-talk=space lock= cancel=")));
    EXPECT_TRUE(portal.waitFor(QStringLiteral("Close shortcuts")));
    ASSERT_TRUE(waitUntil([&] { return source.state() == ShortcutState::bound; }));
    portal.send(QStringLiteral("press push-to-talk"));
    ASSERT_TRUE(waitForLog("start "));
}

class RemoteDesktopTest : public ::testing::Test {
protected:
    QString tokenPath() const { return QDir(folder.path()).filePath(QStringLiteral("token")); }
    QTemporaryDir folder;
};

TEST_F(RemoteDesktopTest, ConsentOnceThenKeysGoAsKeycodesAndTheTokenSparesTheDialog) {
    {
        FakePortal portal;
        RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
        EXPECT_TRUE(RemoteDesktopKeyboard::isOffered(QDBusConnection::sessionBus()));
        EXPECT_FALSE(keyboard.hasRestoreToken());
        keyboard.start();
        ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::started; }));
        EXPECT_EQ(portal.lines(QStringLiteral("SelectDevices")),
                  QStringList{QStringLiteral("SelectDevices types=1 persist=2 restore_token=none")});
        EXPECT_EQ(portal.lines(QStringLiteral("Start")), QStringList{QStringLiteral("Start dialog")});
        EXPECT_EQ(test::readAll(tokenPath()), QByteArray("token-1"));

        // A paste through the portal's keyboard: exactly Ctrl down, V down, V up, Ctrl up.
        VirtualKeyboard keys({.injector = [&] { return &keyboard; },
                              .layout = {},
                              .modifiersHeld = {},
                              .pasteboard = nullptr,
                              .inTerminal = {}});
        ASSERT_TRUE(keys.isAvailable());
        ASSERT_TRUE(keys.sendPaste(PasteChord::ctrlV));
        const QStringList paste{QStringLiteral("key %1 1").arg(KEY_LEFTCTRL),
                                QStringLiteral("key %1 1").arg(KEY_V), QStringLiteral("key %1 0").arg(KEY_V),
                                QStringLiteral("key %1 0").arg(KEY_LEFTCTRL)};
        ASSERT_TRUE(portal.waitFor(paste.last()));
        EXPECT_EQ(portal.lines(QStringLiteral("key ")), paste);
    }
    // The next run (a new portal process, as after logging in again) restores without a dialog.
    FakePortal portal({QStringLiteral("--token-valid"), QStringLiteral("token-1"), QStringLiteral("--remote"),
                       QStringLiteral("refuse")});
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
    EXPECT_TRUE(keyboard.hasRestoreToken());
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::started; }));
    EXPECT_EQ(portal.lines(QStringLiteral("SelectDevices")),
              QStringList{QStringLiteral("SelectDevices types=1 persist=2 restore_token=token-1")});
    EXPECT_EQ(portal.lines(QStringLiteral("Start")), QStringList{QStringLiteral("Start restored")});
}

TEST_F(RemoteDesktopTest, RefusedConsentSendsNothing) {
    FakePortal portal({QStringLiteral("--remote"), QStringLiteral("refuse")});
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::refused; }));
    EXPECT_FALSE(keyboard.isReady());
    EXPECT_FALSE(keyboard.key(KEY_A, true));
    EXPECT_FALSE(keyboard.hasRestoreToken());
    EXPECT_TRUE(portal.lines(QStringLiteral("key ")).isEmpty());
}

TEST_F(RemoteDesktopTest, ConsentRevokedMidSessionStopsTheKeys) {
    FakePortal portal;
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return keyboard.isReady(); }));
    ASSERT_TRUE(keyboard.key(KEY_A, true));
    ASSERT_TRUE(keyboard.key(KEY_A, false));
    ASSERT_TRUE(portal.waitFor(QStringLiteral("key %1 0").arg(KEY_A)));
    portal.send(QStringLiteral("close-remote"));
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::revoked; }));
    EXPECT_FALSE(keyboard.key(KEY_B, true));
    // Asked again, the user sees the dialog again (the old token named a session now revoked).
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return keyboard.isReady(); }));
    EXPECT_EQ(portal.lines(QStringLiteral("Start")).size(), 2);
}

// The desktop's clipboard through the remote-desktop session: another program's copy read through
// the portal's pipe, the dictated text handed over when a program pastes it, and the copy put back.
TEST_F(RemoteDesktopTest, TheClipboardComesWithTheSessionWhereTheDesktopGrantsIt) {
    FakePortal portal;
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
    PortalClipboard clipboard(QDBusConnection::sessionBus(), [&] { return keyboard.clipboardSession(); });
    SessionClipboard session(QDBusConnection::sessionBus(), [&] { return keyboard.clipboardSession(); });
    EXPECT_FALSE(clipboard.isReady());
    EXPECT_STREQ(session.kind(), "qt");
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::started; }));
    EXPECT_EQ(portal.lines(QStringLiteral("RequestClipboard")).size(), 1);
    EXPECT_TRUE(clipboard.isReady());
    EXPECT_STREQ(session.kind(), "portal");

    portal.send(QStringLiteral("copy text/plain;charset=utf-8 the user's copy"));
    ASSERT_TRUE(waitUntil([&] { return clipboard.changeCount() == 1; }));
    const PasteboardSnapshot saved = snapshotOf(clipboard);
    EXPECT_EQ(saved, (PasteboardSnapshot{{QStringLiteral("text/plain;charset=utf-8"), "the user's copy"}}));

    int fetched = 0;
    clipboard.writeText(QStringLiteral("dictated — text"), [&] { ++fetched; });
    EXPECT_EQ(clipboard.changeCount(), 2u); // at once, and once
    EXPECT_TRUE(portal.waitFor(
        QStringLiteral("SetSelection text/plain;charset=utf-8 text/plain UTF8_STRING TEXT STRING")));
    portal.send(QStringLiteral("paste text/plain;charset=utf-8"));
    EXPECT_TRUE(portal.waitFor(QStringLiteral("pasted text/plain;charset=utf-8 dictated — text")));
    EXPECT_TRUE(portal.waitFor(QStringLiteral("SelectionWriteDone 1 true")));
    EXPECT_TRUE(waitUntil([&] { return fetched == 1; }));
    EXPECT_EQ(clipboard.changeCount(), 2u);
    // Our own content is read back without asking the portal.
    const qsizetype reads = portal.lines(QStringLiteral("SelectionRead")).size();
    EXPECT_EQ(snapshotOf(clipboard).size(), 5u);
    EXPECT_EQ(portal.lines(QStringLiteral("SelectionRead")).size(), reads);
    // A format we do not offer is refused, not left hanging.
    portal.send(QStringLiteral("paste image/png"));
    EXPECT_TRUE(portal.waitFor(QStringLiteral("SelectionWriteDone 2 false")));

    clipboard.restore(saved);
    EXPECT_TRUE(portal.waitFor(QStringLiteral("SetSelection text/plain;charset=utf-8")));
    portal.send(QStringLiteral("paste text/plain;charset=utf-8"));
    EXPECT_TRUE(portal.waitFor(QStringLiteral("pasted text/plain;charset=utf-8 the user's copy")));

    // Revoked: the clipboard goes with the keyboard, and says so when used.
    test::LogCapture log("quorvel.wayland");
    portal.send(QStringLiteral("close-remote"));
    ASSERT_TRUE(waitUntil([&] { return !clipboard.isReady(); }));
    clipboard.writeText(QStringLiteral("late"), {});
    EXPECT_EQ(log.take().filter(QStringLiteral("cannot be set")).size(), 1);
    EXPECT_STREQ(session.kind(), "qt");
}

// A desktop whose portal has no clipboard, and an owner that never hands its content over.
TEST_F(RemoteDesktopTest, NoClipboardOrAStalledOneLosesNothingSilently) {
    {
        FakePortal portal({QStringLiteral("--no-clipboard")});
        RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
        keyboard.start();
        ASSERT_TRUE(waitUntil([&] { return keyboard.state() == RemoteDesktopKeyboard::State::started; }));
        EXPECT_TRUE(keyboard.clipboardSession().isEmpty());
    }
    FakePortal portal;
    RemoteDesktopKeyboard keyboard(QDBusConnection::sessionBus(), tokenPath());
    PortalClipboard clipboard(
        QDBusConnection::sessionBus(), [&] { return keyboard.clipboardSession(); }, 300);
    keyboard.start();
    ASSERT_TRUE(waitUntil([&] { return clipboard.isReady(); }));
    portal.send(QStringLiteral("copy text/plain the user's copy"));
    ASSERT_TRUE(waitUntil([&] { return clipboard.changeCount() == 1; }));
    portal.send(QStringLiteral("stall"));
    test::LogCapture log("quorvel.wayland");
    EXPECT_TRUE(snapshotOf(clipboard).empty());
    EXPECT_EQ(log.take().filter(QStringLiteral("did not come in time")).size(), 1);
}

TEST_F(RemoteDesktopTest, NoPortalIsNotOffered) {
    FakePortal portal({QStringLiteral("--no-remote"), QStringLiteral("--no-shortcuts")});
    EXPECT_FALSE(RemoteDesktopKeyboard::isOffered(QDBusConnection::sessionBus()));
    EXPECT_FALSE(GlobalShortcutsKeySource::isOffered(QDBusConnection::sessionBus()));
}

TEST(FrontmostTest, TheFocusedWindowFromGnomeShellAndTheUnknownFormElsewhere) {
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(applications);
    test::writeAll(applications + QStringLiteral("/org.gnome.TextEditor.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor\n");
    {
        FakePortal portal(
            {QStringLiteral("--focused"), QStringLiteral("org.gnome.TextEditor.desktop|notes.txt")});
        DesktopEntries entries;
        WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
        ASSERT_TRUE(waitUntil([&] { return frontmost.isKnown(); }));
        EXPECT_EQ(frontmost.current(),
                  (AppContext{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"),
                              QStringLiteral("notes.txt")}));
        EXPECT_EQ(frontmost.focusedWindow(), 7u);
        portal.send(QStringLiteral("focus org.mozilla.firefox|Inbox - Mail|9"));
        ASSERT_TRUE(waitUntil(
            [&] { return frontmost.current().bundleID == QLatin1StringView("org.mozilla.firefox"); }));
        EXPECT_EQ(frontmost.current().windowTitle, QStringLiteral("Inbox - Mail"));
        EXPECT_EQ(frontmost.focusedWindow(), 9u);
    }
    // A shell that does not allow introspection (or another compositor): it does not tell, and the
    // desktop backend asks the accessibility bus instead.
    FakePortal portal;
    DesktopEntries entries;
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    QCoreApplication::processEvents();
    test::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(frontmost.isKnown());
    EXPECT_EQ(frontmost.current(), AppContext::unknown());
    EXPECT_EQ(frontmost.focusedWindow(), std::nullopt);
}

// While nothing wants the window, the shell's signals ask nothing: a title may change 60 times a
// second. A take that starts then still gets the application the focus moved to meanwhile.
TEST(FrontmostTest, IdleSignalsAskNothingAndATakeStillGetsTheFocusedApplication) {
    FakePortal portal(
        {QStringLiteral("--focused"), QStringLiteral("org.gnome.TextEditor.desktop|notes.txt")});
    DesktopEntries entries;
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    ASSERT_TRUE(waitUntil([&] { return frontmost.isKnown(); }));
    // A take started, and is long past wanting the window.
    EXPECT_EQ(frontmost.current().bundleID, QStringLiteral("org.gnome.TextEditor"));
    portal.send(QStringLiteral("title-every 16"));
    test::waitUntil([] { return false; }, 2 * WaylandFrontmostApplication::wantedFor.count());
    const qsizetype asked = portal.lines(QStringLiteral("GetWindows")).size();
    test::waitUntil([] { return false; }, 1000);
    EXPECT_EQ(portal.lines(QStringLiteral("GetWindows")).size(), asked);

    portal.send(QStringLiteral("focus org.mozilla.firefox|Inbox - Mail|9"));
    const AppContext context = frontmost.current();
    EXPECT_EQ(context.bundleID, QStringLiteral("org.mozilla.firefox"));
    EXPECT_TRUE(context.windowTitle.startsWith(QStringLiteral("Inbox - Mail")))
        << context.windowTitle.toStdString();
    EXPECT_EQ(frontmost.focusedWindow(), 9u);
}

// Typing into a GNOME session whose shell is slow to answer: the keys through the portal's keyboard,
// the focused window from the shell's introspection, a window without accessibility.
class SlowShellTest : public ::testing::Test {
protected:
    class NoAccessibility final : public FocusInspector {
    public:
        void inspect(std::function<void(std::optional<FocusedField>)> done) override {
            QTimer::singleShot(0, [done] { done(std::nullopt); });
        }
    };

    void SetUp() override {
        keyboard.start();
        ASSERT_TRUE(waitUntil([&] { return keyboard.isReady(); }));
        ASSERT_TRUE(waitUntil([&] { return frontmost.isKnown(); }));
    }
    void type(const QString& text) {
        typing.insert(text, AppContext::unknown(), 0, std::make_shared<InsertionTask>(),
                      [this](InsertionResult r) { result = r; });
    }
    // The characters the portal got, each a key pressed (a lower-case text has no Shift); from the
    // line `from` on, when given.
    qsizetype typed(const QString& from = {}) const {
        QStringList lines = portal.lines();
        if (!from.isEmpty()) lines = lines.mid(lines.indexOf(from));
        return lines.filter(QRegularExpression(QStringLiteral("^key \\d+ 1$"))).size();
    }

    // Over a second of keys.
    const QString text = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(20);
    FakePortal portal{
        {QStringLiteral("--focused"), QStringLiteral("org.gnome.TextEditor.desktop|notes.txt|7")}};
    QTemporaryDir folder;
    RemoteDesktopKeyboard keyboard{QDBusConnection::sessionBus(), folder.filePath(QStringLiteral("token"))};
    PortalClipboard clipboard{QDBusConnection::sessionBus(), [this] { return keyboard.clipboardSession(); }};
    VirtualKeyboard keys{{.injector = [this] { return &keyboard; },
                          .layout = {},
                          .modifiersHeld = {},
                          .pasteboard = nullptr,
                          .inTerminal = {}}};
    DesktopEntries entries;
    WaylandFrontmostApplication frontmost{QDBusConnection::sessionBus(), entries};
    NoAccessibility focus;
    KeystrokeInserter typing{{keys, focus, clipboard, frontmost, Clock::system()}};
    std::optional<InsertionResult> result;
};

// How slow the shell is: once, on every answer, on one question, or silent.
struct ShellPace {
    const char* name;
    QStringList commands; // to the fake shell, before typing
    std::optional<TextInsertionError> error;
};

void PrintTo(const ShellPace& pace, std::ostream* os) {
    *os << pace.name;
}

class SlowShellPaceTest : public SlowShellTest, public ::testing::WithParamInterface<ShellPace> {};

// A slow shell slows typing and never stops it: typing waits for a late answer and goes on, in bursts
// of what each answer lets go where every one is late, also while titles change faster than it answers;
// a question never answered is given up in time for the next to confirm the window. A shell that says
// nothing ends the insertion once the window has gone unconfirmed for the bound, with the text not
// typed as the rest.
TEST_P(SlowShellPaceTest, TypingGoesOnWhileTheShellAnswersAndEndsWhenItDoesNot) {
    const ShellPace& pace = GetParam();
    for (const QString& command : pace.commands)
        portal.send(command);
    ASSERT_TRUE(waitUntil([&] { return frontmost.focusedWindowLate(); }));
    QElapsedTimer elapsed;
    elapsed.start();
    const QDateTime started = Clock::system().now();
    type(text);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    const auto took = std::chrono::milliseconds(elapsed.elapsed());
    // The bound is counted on the insertion's clock, the wall clock, which the system may set a little
    // forward meanwhile.
    const auto tookOnItsClock = std::chrono::milliseconds(started.msecsTo(Clock::system().now()));
    EXPECT_EQ(result->error, pace.error)
        << (result->error ? TextInsertionErrors::description(*result->error).toStdString() : "none")
        << " after " << took.count() << " ms";
    EXPECT_FALSE(result->cancelled);
    const QString rest = result->rest.value_or(QString());
    EXPECT_TRUE(text.endsWith(rest));
    EXPECT_TRUE(waitUntil([&] { return typed() == text.size() - rest.size(); }, 20'000)) << typed();
    if (!pace.error) return;
    EXPECT_EQ(rest, text);
    EXPECT_GE(tookOnItsClock, TextInserter::windowWordTimeout);
    EXPECT_LT(took, TextInserter::windowWordTimeout + std::chrono::seconds(2));
}

INSTANTIATE_TEST_SUITE_P(
    Shells, SlowShellPaceTest,
    ::testing::Values(ShellPace{"OneAnswerInASecondAndAHalf", {QStringLiteral("slow 1500")}, std::nullopt},
                      ShellPace{"EveryAnswerIn200ms", {QStringLiteral("lag 200")}, std::nullopt},
                      ShellPace{"TitlesEvery100msAnswersIn120ms",
                                {QStringLiteral("lag 120"), QStringLiteral("title-every 100")},
                                std::nullopt},
                      ShellPace{"OneQuestionNeverAnswered", {QStringLiteral("drop")}, std::nullopt},
                      ShellPace{"NoAnswer", {QStringLiteral("silent")}, TextInsertionError::focusMoved}),
    [](const auto& info) { return std::string(info.param.name); });

// A shell that grows slow just as the user clicks, or is slow on every answer.
struct ClickedShell {
    const char* name;
    QString before;    // to the fake shell, before typing
    QString withClick; // and right before the click
};

void PrintTo(const ClickedShell& shell, std::ostream* os) {
    *os << shell.name;
}

class SlowShellClickTest : public SlowShellTest, public ::testing::WithParamInterface<ClickedShell> {};

// A click into another window of the application (which the shell does not announce) while the shell
// is slow: typing stops within the few keys of one of its answers, not a late answer later, and the
// rest is what was not typed.
TEST_P(SlowShellClickTest, TypingStopsSoonAfterAClickTheShellTellsLate) {
    const ClickedShell& shell = GetParam();
    if (!shell.before.isEmpty()) portal.send(shell.before);
    type(text);
    ASSERT_TRUE(waitUntil([&] { return result || typed() >= 40; }));
    ASSERT_FALSE(result) << "ended before the click";
    if (!shell.withClick.isEmpty()) portal.send(shell.withClick);
    portal.send(QStringLiteral("click org.gnome.TextEditor.desktop|draft.txt|9"));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error, TextInsertionError::focusMoved);
    const QString rest = result->rest.value_or(QString());
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_TRUE(text.endsWith(rest));
    EXPECT_TRUE(waitUntil([&] { return typed() == text.size() - rest.size(); }, 20'000));
    // At 1.5 ms a character, what typing may run on after an answer, with what a moment the program
    // stood still left to catch up.
    const auto ahead = WaylandFrontmostApplication::lateAfter / std::chrono::microseconds(1500);
    ASSERT_TRUE(portal.lines().contains(QStringLiteral("clicked 9")));
    EXPECT_LE(typed(QStringLiteral("clicked 9")), 3 * ahead);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, SlowShellClickTest,
    ::testing::Values(ClickedShell{"PromptUntilTheClick", {}, QStringLiteral("slow 1500")},
                      ClickedShell{"EveryAnswerIn200ms", QStringLiteral("lag 200"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
