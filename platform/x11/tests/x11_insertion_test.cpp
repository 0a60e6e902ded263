// Text insertion into real applications on a private X server: a Qt line edit in a process of its
// own (with AT-SPI), GTK 3, GTK 4 and Qt programs' entries, and xterm (without AT-SPI); the clipboard
// is the backend's, on X11.
#include "CoreTestSupport.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/desktop/FocusInspector.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/EventLoop.h"
#include "support/TestField.h"
#include "support/ToolkitWindows.h"
#include "support/XKeyDriver.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::runFor;
using quorvel::test::runUntil;
using quorvel::test::TestField;
using quorvel::test::ToolkitWindows;

namespace {

QByteArray pngBytes() {
    QImage image(7, 5, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 90, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QString dictated = u"Grüße ✓ 你好"_s;

// Caps Lock as the server has it now, set (where asked) and read on a connection of its own.
bool capsLockOn(std::optional<bool> set = std::nullopt) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    if (set) XkbLockModifiers(display, XkbUseCoreKbd, LockMask, *set ? LockMask : 0);
    XkbStateRec state{};
    const bool locked =
        XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
    XCloseDisplay(display);
    return locked;
}

// The field has the keyboard focus once it says it is ready; the window manager names it the active
// window when it gets to its own notice of that focus, which on a loaded machine can come later.
AppContext frontmostTitled(x11::X11Desktop& desktop, const QString& title) {
    AppContext context;
    runUntil(
        [&] {
            context = desktop.frontmost().current();
            return context.windowTitle == title;
        },
        10000);
    return context;
}

class X11InsertionTest : public ::testing::Test {
protected:
    InsertionResult insert(const QString& text, InsertMethod method) {
        std::optional<InsertionResult> result;
        coordinator.insert(text, method, AppContext::unknown(), [&](InsertionResult r) { result = r; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, 30000));
        return result.value_or(InsertionResult{TextInsertionError::noFocus});
    }

    // Whether the focused field's text can be read over the accessibility bus, asked until it can: a
    // program just started publishes its focus a while after its window shows, and a paste into a
    // field not read before it goes unchecked.
    bool focusedFieldReadable() {
        return runUntil([&] {
            struct Answer {
                bool in = false;
                bool readable = false;
            };
            auto answer = std::make_shared<Answer>();
            desktop.focus().inspect([answer](std::optional<FocusedField> field) {
                answer->readable = field && field->value;
                answer->in = true;
            });
            runUntil([&] { return answer->in; });
            return answer->readable;
        });
    }

    x11::X11Desktop desktop;
    TextInsertionCoordinator coordinator{
        {desktop.keys(), desktop.focus(), desktop.pasteboard(), desktop.frontmost(), Clock::system()}};
};

// The user's clipboard holds text, HTML and a PNG image, owned by another program; after the paste it
// holds the same bytes in each format.
TEST_F(X11InsertionTest, PasteLandsAndTheClipboardComesBackByteForByte) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    const std::vector<std::pair<QString, QByteArray>> copied{
        {u"text/plain"_s, "what the user copied"},
        {u"text/html"_s, "<p>what the <b>user</b> copied</p>"},
        {u"image/png"_s, pngBytes()},
    };
    ASSERT_TRUE(field.ownClipboard(copied));

    EXPECT_TRUE(insert(dictated, InsertMethod::paste).ok());
    EXPECT_EQ(field.waitForText(dictated), dictated);
    for (const auto& [format, bytes] : copied) {
        EXPECT_EQ(field.readClipboard(format), bytes) << format.toStdString();
    }
    runFor(300);
    EXPECT_EQ(field.text(), dictated); // pasted once, not typed again
}

// Two takes that end together: the second paste waits for the first, so neither saves the other's
// text as the clipboard to restore.
TEST_F(X11InsertionTest, OverlappingPastesLandInOrderAndRestoreTheUsersClipboard) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.ownClipboard({{u"text/plain"_s, "the user's"}}));
    int done = 0;
    coordinator.insert(u"first, "_s, InsertMethod::paste, AppContext::unknown(), [&](InsertionResult r) {
        EXPECT_TRUE(r.ok());
        ++done;
    });
    coordinator.insert(u"second"_s, InsertMethod::paste, AppContext::unknown(), [&](InsertionResult r) {
        EXPECT_TRUE(r.ok());
        ++done;
    });
    ASSERT_TRUE(runUntil([&] { return done == 2; }, 20000));
    EXPECT_EQ(field.waitForText(u"first, second"_s), u"first, second"_s);
    EXPECT_EQ(field.readClipboard(u"text/plain"_s), QByteArray("the user's"));
}

TEST_F(X11InsertionTest, TypingIsTheSameOnAGermanAndAnAmericanKeymap) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    for (const QString& layout : {u"de"_s, u"us"_s}) {
        ASSERT_EQ(QProcess::execute(u"setxkbmap"_s, {layout}), 0);
        ASSERT_TRUE(field.setText(QString()));
        EXPECT_TRUE(insert(dictated, InsertMethod::type).ok()) << layout.toStdString();
        EXPECT_EQ(field.waitForText(dictated), dictated) << layout.toStdString();
    }
}

// More characters the layout lacks than there are empty keycodes: keycodes are given to new
// characters batch by batch, and the target still reads each as it was sent, also when it hangs for
// a second at the first key while the next batches wait to take keycodes back.
TEST_F(X11InsertionTest, TypingMoreNewCharactersThanSpareKeycodes) {
    // Forty different characters, then two of the first again (their keycodes long given away).
    const QString text =
        u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜 ✓ 天地"_s;
    for (const QStringList& options : {QStringList{}, QStringList{u"--stall-first-key"_s, u"1000"_s}}) {
        TestField field(options);
        ASSERT_TRUE(field.isReady());
        EXPECT_TRUE(insert(text, InsertMethod::type).ok()) << options.join(u' ').toStdString();
        EXPECT_EQ(field.waitForText(text, 15000), text) << options.join(u' ').toStdString();
    }
}

// The program the keys went to says when it has read them: at once where it is idle, only after its
// stall where it hangs on the first key (held until the test lets it go).
TEST_F(X11InsertionTest, TheFocusedProgramSaysWhenItHasReadTheTypedKeys) {
    KeySynthesizer& keys = desktop.keys();
    for (const bool stalls : {false, true}) {
        TestField field(stalls ? QStringList{u"--hold-first-key"_s} : QStringList{});
        ASSERT_TRUE(field.isReady());
        ASSERT_EQ(keys.prepareTyping({u"天"_s}), 1);
        runFor(int(keys.preparationDelay().count()));
        ASSERT_TRUE(keys.typePrepared(0));
        if (stalls) {
            ASSERT_TRUE(field.waitForLine("stalled"));
            EXPECT_FALSE(runUntil([&] { return keys.typedKeysRead(); }, 500));
            ::kill(pid_t(field.pid()), SIGUSR1);
        }
        EXPECT_TRUE(runUntil([&] { return keys.typedKeysRead(); }, 60'000)) << stalls;
        EXPECT_EQ(field.waitForText(u"天"_s), u"天"_s);
        keys.endTyping();
    }
}

// Caps Lock would turn typed letters into capitals: it is off while typing and on again after, also
// where no key of the layout has Caps Lock on its first level (the Caps key made Control, both Shift
// keys locking instead).
TEST_F(X11InsertionTest, TypingWithCapsLockOnTypesTheTextAsItIs) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    for (const QString& options : {QString(), u"ctrl:nocaps,shift:both_capslock"_s}) {
        SCOPED_TRACE(options.toStdString());
        ASSERT_EQ(QProcess::execute(u"setxkbmap"_s,
                                    {u"-layout"_s, u"us"_s, u"-option"_s, u""_s, u"-option"_s, options}),
                  0);
        ASSERT_TRUE(field.setText(QString()));
        ASSERT_TRUE(capsLockOn(true));
        EXPECT_TRUE(insert(u"aB1"_s, InsertMethod::type).ok());
        EXPECT_EQ(field.waitForText(u"aB1"_s), u"aB1"_s);
        EXPECT_TRUE(capsLockOn());
        capsLockOn(false);
    }
}

// The application can quit in the middle of a text (a signal at logout): what typing changed on the
// keyboard goes back with the backend all the same, the Caps Lock the user had on and the keymap
// without the characters put on spare keycodes.
TEST(X11TypingTest, TheKeyboardIsPutBackWhenTheBackendGoesWhileTyping) {
    struct Case {
        const char* name;
        bool capsLock;
        QString character;
    };
    const Case cases[] = {
        {"Caps Lock on, a letter of the layout", true, u"a"_s},
        {"a character the layout lacks", false, u"天"_s},
    };
    const auto typeable = [](const QString& character) {
        Display* display = XOpenDisplay(nullptr); // a fresh connection reads the keymap as it is now
        const ::KeyCode keycode =
            display ? XKeysymToKeycode(display, 0x01000000 | character.toUcs4().front()) : 0;
        if (display) XCloseDisplay(display);
        return keycode != 0;
    };
    TestField field;
    ASSERT_TRUE(field.isReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(capsLockOn(c.capsLock), c.capsLock);
        {
            x11::X11Desktop desktop;
            KeySynthesizer& keys = desktop.keys();
            ASSERT_EQ(keys.prepareTyping({c.character}), 1);
            runFor(int(keys.preparationDelay().count()));
            ASSERT_TRUE(keys.typePrepared(0));
            EXPECT_EQ(field.waitForText(c.character), c.character);
            ASSERT_TRUE(field.setText(QString()));
        } // gone before endTyping()
        EXPECT_EQ(capsLockOn(), c.capsLock);
        EXPECT_FALSE(typeable(c.character));
    }
}

// Text that replaces a selection of its own length leaves the field's length as it was; read first,
// the selection keeps that from passing for a paste that failed, which would type the text again.
TEST_F(X11InsertionTest, PastingOverASelectionInsertsOnce) {
    TestField field;
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.setText(u"say hello"_s));
    ASSERT_TRUE(field.select(4, 5));
    EXPECT_TRUE(insert(u"world"_s, InsertMethod::paste).ok());
    EXPECT_EQ(field.waitForText(u"say world"_s), u"say world"_s);
    runFor(300);
    EXPECT_EQ(field.text(), u"say world"_s);
}

// Each toolkit's text entry takes the paste once: the check after the paste must read the entry as
// it is (GTK 4 answers a request for the whole text, up to offset -1, with none) and find the text
// in, else the text is typed a second time.
TEST_F(X11InsertionTest, EachToolkitsEntryTakesThePasteOnce) {
    struct Case {
        const char* name;
        ToolkitWindows::Kind kind;
    };
    const Case cases[] = {
        {"GTK 3", ToolkitWindows::Kind::gtk3},
        {"GTK 4", ToolkitWindows::Kind::gtk4},
        {"Qt", ToolkitWindows::Kind::qt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolkitWindows program(c.kind, {u"--title1"_s, u"A"_s, u"--title2"_s, u"B"_s});
        ASSERT_TRUE(program.isReady());
        ASSERT_EQ(frontmostTitled(desktop, u"B"_s).windowTitle, u"B"_s);
        ASSERT_TRUE(focusedFieldReadable());
        EXPECT_TRUE(insert(dictated, InsertMethod::paste).ok());
        EXPECT_EQ(program.settledText(2), dictated);
    }
}

TEST_F(X11InsertionTest, APasswordFieldGetsNothingAndTheClipboardKeepsItsContent) {
    TestField field({u"--password"_s});
    ASSERT_TRUE(field.isReady());
    ASSERT_TRUE(field.ownClipboard({{u"text/plain"_s, "before"}}));
    std::optional<std::pair<InsertionResult, bool>> outcome;
    coordinator.insertOrCopy(u"hunter two"_s, InsertMethod::paste, AppContext::unknown(),
                             [&](InsertionResult r, bool copied) {
                                 outcome = {r, copied};
                             });
    ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->first.error, TextInsertionError::sensitiveField);
    EXPECT_FALSE(outcome->second);
    EXPECT_EQ(field.readClipboard(u"text/plain"_s), QByteArray("before"));
    EXPECT_EQ(field.text(), QString());
}

// xterm pastes on Ctrl+Shift+V with this translation (its default binding is Shift+Insert for the
// primary selection); it has no accessibility, so the paste is taken as done.
TEST_F(X11InsertionTest, ATerminalReceivesPastedText) {
    QTemporaryDir dir;
    const QString out = dir.filePath(u"typed"_s);
    QProcess xterm;
    xterm.start(u"xterm"_s,
                {u"-xrm"_s,
                 u"XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)"_s,
                 u"-e"_s, u"sh"_s, u"-c"_s, u"stty -icanon -echo; cat > '%1'"_s.arg(out)});
    ASSERT_TRUE(xterm.waitForStarted());
    ASSERT_TRUE(runUntil([&] {
        return AppCategoryRules::isTerminal(desktop.frontmost().current().bundleID);
    })) << desktop.frontmost().current().bundleID.toStdString();
    // The shell has set the terminal up once cat, started last, has made its file.
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(out); }, 60'000));
    EXPECT_TRUE(insert(u"echo dictated"_s, InsertMethod::paste).ok());
    EXPECT_TRUE(runUntil([&] { return test::readAll(out) == "echo dictated"; }, 60'000))
        << test::readAll(out).toStdString();
    xterm.kill();
    xterm.waitForFinished();
}

// Two programs' windows, each with a focused field: the text begins in `first`, and the test moves the
// focus to `second` as a click would, the window manager making it the active window.
class TwoWindowsTest : public X11InsertionTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(second.isReady());
        secondWindow = activeWindowTitled(u"second"_s);
        first.emplace(QStringList{u"--title"_s, u"first"_s});
        ASSERT_TRUE(first->isReady());
        ASSERT_TRUE(activeWindowTitled(u"first"_s));
        ASSERT_TRUE(secondWindow);
    }

    std::optional<quint64> activeWindowTitled(const QString& title) {
        if (frontmostTitled(desktop, title).windowTitle != title) return std::nullopt;
        return desktop.frontmost().focusedWindow();
    }
    // Returns once the window manager has made `second` the active window; the event loop (and with it
    // the insertion) stands still meanwhile.
    bool focusSecond() {
        return QProcess::execute(u"xdotool"_s,
                                 {u"windowactivate"_s, u"--sync"_s, QString::number(*secondWindow)}) == 0;
    }

    TestField second{{u"--title"_s, u"second"_s}};
    std::optional<TestField> first;
    std::optional<quint64> secondWindow;
};

// A click into another window in the middle of a long text: nothing more is typed, there or anywhere,
// and the result holds what was not typed.
TEST_F(TwoWindowsTest, TypingStopsWhenTheFocusMovesToAnotherWindow) {
    const QString text = u"the quick brown fox jumps over the lazy dog "_s.repeated(20);
    std::optional<InsertionResult> result;
    coordinator.insert(text, InsertMethod::type, AppContext::unknown(),
                       [&](InsertionResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result || first->text().size() >= 20; }));
    ASSERT_FALSE(result) << "typed to the end before the focus could move";
    ASSERT_TRUE(focusSecond());
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error, TextInsertionError::focusMoved);
    const QString rest = result->rest.value_or(QString());
    EXPECT_FALSE(rest.isEmpty());
    EXPECT_TRUE(text.endsWith(rest));
    const QString typed = text.chopped(rest.size());
    EXPECT_EQ(first->waitForText(typed), typed);
    EXPECT_EQ(second.text(), QString());
}

// The paste waits for the user to let go of Shift; meanwhile the focus moves. No chord goes to the
// other window, and the user's copy is on the clipboard again.
TEST_F(TwoWindowsTest, APasteWaitingForAModifierSendsNothingOnceTheFocusMoved) {
    ASSERT_TRUE(first->ownClipboard({{u"text/plain"_s, "the user's"}}));
    test::XKeyDriver keyboard;
    ASSERT_TRUE(keyboard.isOpen());
    keyboard.press(XK_Shift_L);
    std::optional<InsertionResult> result;
    coordinator.insert(dictated, InsertMethod::paste, AppContext::unknown(),
                       [&](InsertionResult r) { result = r; });
    // The text is on the clipboard: the paste now waits for Shift.
    ASSERT_TRUE(
        runUntil([&] { return result || second.readClipboard(u"text/plain"_s) == dictated.toUtf8(); }));
    ASSERT_FALSE(result);
    ASSERT_TRUE(focusSecond());
    keyboard.release(XK_Shift_L);
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error, TextInsertionError::focusMoved);
    EXPECT_EQ(result->rest, dictated);
    EXPECT_EQ(first->readClipboard(u"text/plain"_s), QByteArray("the user's"));
    runFor(300);
    EXPECT_EQ(second.text(), QString());
    EXPECT_EQ(first->text(), QString());
}

TEST_F(X11InsertionTest, TheFrontmostApplicationIsRead) {
    TestField field({u"--title"_s, u"Inbox (2) - Gmail"_s});
    ASSERT_TRUE(field.isReady());
    const AppContext context = frontmostTitled(desktop, u"Inbox (2) - Gmail"_s);
    EXPECT_EQ(context.windowTitle, u"Inbox (2) - Gmail"_s);
    EXPECT_EQ(context.bundleID, u"qv_test_field"_s); // its window class: no desktop entry claims it
    EXPECT_FALSE(context.appName.isEmpty());
}

TEST_F(X11InsertionTest, TheFrontmostApplicationIsNamedByItsDesktopEntry) {
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(test::writeAll(applications + u"/org.example.Field.desktop"_s,
                               "[Desktop Entry]\nType=Application\nName=Example Field\nExec=x\n"
                               "StartupWMClass=qv_test_field\n"));
    x11::X11Desktop fresh; // reads the entries at its first look-up
    TestField field({u"--title"_s, u"Notes"_s});
    ASSERT_TRUE(field.isReady());
    const AppContext context = frontmostTitled(fresh, u"Notes"_s);
    EXPECT_EQ(context, (AppContext{u"org.example.Field"_s, u"Example Field"_s, u"Notes"_s}));
}

} // namespace
