// The focused application and window from the accessibility bus, on an X desktop whose window manager
// does not say which window is active (its _NET_SUPPORTED without _NET_ACTIVE_WINDOW): real GTK 3,
// GTK 4 and Qt programs, each with two windows, and xterm, which publishes nothing.
#include "CoreTestSupport.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/platform/atspi/AtSpiFrontmostApplication.h"
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/EventLoop.h"
#include "support/ListedPrograms.h"
#include "support/ToolkitWindows.h"
#include "support/WindowManagerWord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::ListedProgram;
using quorvel::test::listedPrograms;
using quorvel::test::runFor;
using quorvel::test::runUntil;
using quorvel::test::ToolkitWindows;
using quorvel::test::WindowManagerWord;

namespace {

class NoWindowManagerWord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(word.switchOff());
        test::installDesktopEntries();
        desktop = std::make_unique<x11::X11Desktop>();
    }
    AppContext contextTitled(const QString& title) {
        return test::contextTitled(desktop->frontmost(), title, 20'000);
    }

    WindowManagerWord word;
    std::unique_ptr<x11::X11Desktop> desktop;
};

class AccessibleFrontmostTest : public NoWindowManagerWord,
                                public ::testing::WithParamInterface<ListedProgram> {};

TEST_P(AccessibleFrontmostTest, TheTakesContextIsTheFocusedProgramsEntryAndWindow) {
    const ListedProgram& toolkit = GetParam();
    auto program = test::startListed(toolkit, u"Draft to Sam"_s, u"Shopping list"_s);
    ASSERT_TRUE(program->isReady());
    EXPECT_EQ(contextTitled(u"Shopping list"_s), toolkit.contextOf(u"Shopping list"_s));
    const auto second = desktop->frontmost().focusedWindow();
    ASSERT_TRUE(second);

    ASSERT_TRUE(program->present(1));
    EXPECT_EQ(contextTitled(u"Draft to Sam"_s), toolkit.contextOf(u"Draft to Sam"_s));
    const auto first = desktop->frontmost().focusedWindow();
    EXPECT_TRUE(first);
    EXPECT_NE(first, second);

    // A new title is read at the next take.
    ASSERT_TRUE(program->setTitle(1, u"Draft to Sam (edited)"_s));
    EXPECT_EQ(contextTitled(u"Draft to Sam (edited)"_s).windowTitle, u"Draft to Sam (edited)"_s);
    EXPECT_EQ(desktop->frontmost().focusedWindow(), first);

    // xterm publishes nothing: no application, and no window for a check to wait on.
    QProcess xterm;
    xterm.start(u"xterm"_s, {u"-title"_s, u"plain terminal"_s});
    ASSERT_TRUE(runUntil([&] { return !desktop->frontmost().focusedWindow(); }, 20'000));
    EXPECT_EQ(desktop->frontmost().current(), AppContext::unknown());
    xterm.kill();
    xterm.waitForFinished();
}

// The accessibility bus's daemon, found by the socket its address names.
pid_t accessibilityBusDaemon() {
    QProcess ask;
    ask.start(u"dbus-send"_s, {u"--session"_s, u"--print-reply=literal"_s, u"--dest=org.a11y.Bus"_s,
                               u"/org/a11y/bus"_s, u"org.a11y.Bus.GetAddress"_s});
    ask.waitForFinished(10000);
    const QString socket = QString::fromUtf8(ask.readAllStandardOutput()).trimmed().section(u',', 0, 0);
    if (!socket.startsWith(u"unix:path="_s)) return 0;
    QProcess find;
    find.start(u"pgrep"_s, {u"-f"_s, u"address="_s + socket + u'$'});
    find.waitForFinished(10000);
    return pid_t(QString::fromUtf8(find.readAllStandardOutput()).trimmed().toInt());
}

// A window that was active before anything could hear it say so is found by looking, and the window
// check knows it from the first take on.
TEST_F(NoWindowManagerWord, AWindowActiveBeforeItStartedIsFoundByLooking) {
    desktop.reset();
    auto program = test::startListed(listedPrograms[0], u"Earlier one"_s, u"Earlier two"_s);
    ASSERT_TRUE(program->isReady());
    desktop = std::make_unique<x11::X11Desktop>();
    EXPECT_EQ(contextTitled(u"Earlier two"_s), listedPrograms[0].contextOf(u"Earlier two"_s));
    EXPECT_TRUE(desktop->frontmost().focusedWindow());
}

// The accessibility bus's daemon stopped (SIGSTOP): the take's start waits no longer than the short
// bound, and has no application; once the bus answers again, the application is named again.
TEST_F(NoWindowManagerWord, AWedgedBusHoldsATakesStartNoLongerThanItsBound) {
    auto program = test::startListed(listedPrograms[0], u"One"_s, u"Two"_s);
    ASSERT_TRUE(program->isReady());
    const AppContext two{listedPrograms[0].desktopID, listedPrograms[0].entryName, u"Two"_s};
    ASSERT_EQ(contextTitled(u"Two"_s), two);
    ASSERT_TRUE(runUntil([&] { return desktop->frontmost().focusedWindow().has_value(); }));

    const pid_t daemon = accessibilityBusDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    for (int take = 0; take < 3; ++take) {
        QElapsedTimer timer;
        timer.start();
        const AppContext context = desktop->frontmost().current();
        const qint64 waited = timer.elapsed();
        EXPECT_EQ(context, AppContext::unknown()) << take;
        // The bound, and room for a busy machine; less than one call's own time-out (250 ms), and D-Bus's
        // default is 25 s.
        EXPECT_LT(waited, 240) << take;
    }
    ::kill(daemon, SIGCONT);
    EXPECT_EQ(contextTitled(u"Two"_s), two);
}

// The bus's daemon ends and a new one starts (numbering its programs afresh), the program in front
// having quit meanwhile without a word: nothing the old bus said is kept, and the program in front on
// the new one is named.
TEST_F(NoWindowManagerWord, ABusThatStartsAgainForgetsWhatTheOldOneSaid) {
    auto gone = test::startListed(listedPrograms[0], u"Old one"_s, u"Old two"_s);
    ASSERT_TRUE(gone->isReady());
    ASSERT_EQ(contextTitled(u"Old two"_s).bundleID, listedPrograms[0].desktopID);
    const pid_t daemon = accessibilityBusDaemon();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    gone.reset();
    // The launcher starts a new daemon when next asked, switched off: switched on as a user would.
    ASSERT_EQ(QProcess::execute(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                                                 u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                                                 u"string:org.a11y.Status"_s, u"string:IsEnabled"_s,
                                                 u"variant:boolean:true"_s}),
              0);
    ASSERT_TRUE(runUntil([] { return accessibilityBusDaemon() > 0; }, 20'000));
    auto fresh = test::startListed(listedPrograms[2], u"New one"_s, u"New two"_s);
    ASSERT_TRUE(fresh->isReady());
    EXPECT_EQ(contextTitled(u"New two"_s), listedPrograms[2].contextOf(u"New two"_s));
}

// Where a click sends the focus while text is typed into a program's second window.
enum class ClickInto { otherWindow, xterm };

struct Click {
    ListedProgram toolkit;
    ClickInto into;
};

class AccessibleWindowCheckTest : public NoWindowManagerWord {
protected:
    // The X window titled so, found by the window manager's list.
    static Window windowTitled(const QString& title) {
        QProcess search;
        search.start(u"xdotool"_s, {u"search"_s, u"--name"_s, u'^' + title + u'$'});
        search.waitForFinished(10000);
        return Window(
            QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed().toULong());
    }
    // The window manager's active window (it still sets it, though it no longer lists it).
    static Window activeWindow() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return None;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window active = None;
        if (XGetWindowProperty(display, DefaultRootWindow(display),
                               XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &remaining, &data) == Success &&
            data) {
            if (count == 1) active = *reinterpret_cast<const Window*>(data);
            XFree(data);
        }
        XCloseDisplay(display);
        return active;
    }
    // A click inside the window as the mouse makes it (XTest, at once: no program to start meanwhile).
    static void clickInto(Window window) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 40, 20, &x, &y, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XCloseDisplay(display); // flushes
    }
};

// A click into another window while a long text is typed: typing stops at the first event that says the
// focus left the window it began in, without asking anything per key; the rest is what was not typed.
TEST_F(AccessibleWindowCheckTest, TypingStopsAtTheFirstEventThatSaysTheFocusLeftItsWindow) {
    const Click clicks[] = {
        {listedPrograms[0], ClickInto::otherWindow}, {listedPrograms[0], ClickInto::xterm},
        {listedPrograms[1], ClickInto::otherWindow}, {listedPrograms[1], ClickInto::xterm},
        {listedPrograms[2], ClickInto::otherWindow}, {listedPrograms[2], ClickInto::xterm},
    };
    TextInsertionCoordinator coordinator{
        {desktop->keys(), desktop->focus(), desktop->pasteboard(), desktop->frontmost(), Clock::system()}};
    const QString text = u"the quick brown fox jumps over the lazy dog "_s.repeated(20);
    for (const Click& click : clicks) {
        const std::string row = std::string(click.toolkit.name) +
                                (click.into == ClickInto::xterm ? " into xterm" : " into its other window");
        SCOPED_TRACE(row);
        QProcess xterm;
        if (click.into == ClickInto::xterm) {
            xterm.start(u"xterm"_s, {u"-title"_s, u"plain terminal"_s, u"-geometry"_s, u"60x10+700+500"_s});
            ASSERT_TRUE(
                runUntil([&] { return activeWindow() == windowTitled(u"plain terminal"_s); }, 20'000));
        }
        auto program = test::startListed(click.toolkit, u"Other window"_s, u"Typed into"_s);
        ASSERT_TRUE(program->isReady());
        // The window manager may still hand the focus back to the xterm (Qt asks for it in a way that
        // openbox can refuse): a click puts it in the window typed into, as the user's would, and it
        // stays there a moment before typing begins.
        const Window typedInto = windowTitled(u"Typed into"_s);
        clickInto(typedInto);
        ASSERT_TRUE(runUntil([&] { return activeWindow() == typedInto; }, 20'000));
        ASSERT_EQ(contextTitled(u"Typed into"_s).windowTitle, u"Typed into"_s);
        const auto focused = desktop->frontmost().focusedWindow();
        runFor(300);
        ASSERT_EQ(desktop->frontmost().focusedWindow(), focused);
        ASSERT_TRUE(focused);
        const Window target = click.into == ClickInto::xterm ? windowTitled(u"plain terminal"_s)
                                                             : windowTitled(u"Other window"_s);
        ASSERT_NE(target, Window(None));

        std::optional<InsertionResult> result;
        coordinator.insert(text, InsertMethod::type, AppContext::unknown(),
                           [&](InsertionResult r) { result = r; });
        ASSERT_TRUE(runUntil([&] { return result || program->text(2).size() >= 20; }));
        ASSERT_FALSE(result) << "typed to the end before the click";
        clickInto(target);
        ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->error, TextInsertionError::focusMoved);
        const QString rest = result->rest.value_or(QString());
        EXPECT_FALSE(rest.isEmpty());
        EXPECT_TRUE(text.endsWith(rest));
        // The keys sent after the click, before the program said the focus left, went where the focus
        // was by then.
        const QString typed = text.chopped(rest.size());
        const QString received = program->settledText(2);
        EXPECT_TRUE(typed.startsWith(received)) << received.toStdString();
        if (click.into == ClickInto::otherWindow) {
            EXPECT_EQ(program->settledText(1), typed.mid(received.size()));
        }
        const qsizetype afterClick = typed.size() - received.size();
        std::cout << "[ figure   ] " << row << ": " << afterClick << " keys typed after the click\n";
        // Stopped well before the end: without the check all 880 would be typed.
        EXPECT_LT(afterClick, 200);
        xterm.kill();
        xterm.waitForFinished();
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AccessibleFrontmostTest, ::testing::ValuesIn(listedPrograms),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.name).remove(u' ').toStdString();
                         });

} // namespace
