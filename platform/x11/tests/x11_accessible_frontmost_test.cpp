// The focused application and window from the accessibility bus, on an X desktop whose window manager
// does not say which window is active (its _NET_SUPPORTED without _NET_ACTIVE_WINDOW): real GTK 3,
// GTK 4 and Qt programs, each with two windows, and xterm, which publishes nothing.
#include "CoreTestSupport.h"
#include "quorvel/core/insertion/TextInsertionCoordinator.h"
#include "quorvel/platform/atspi/AtSpiFrontmostApplication.h"
#include "quorvel/platform/x11/X11Desktop.h"
#include "support/EventLoop.h"
#include "support/ToolkitWindows.h"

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
using quorvel::test::runFor;
using quorvel::test::runUntil;
using quorvel::test::ToolkitWindows;

namespace {

// The window manager's list of the EWMH hints it supports, taken and put back.
class WindowManagerWord {
public:
    WindowManagerWord() : display_(XOpenDisplay(nullptr)) {}
    ~WindowManagerWord() {
        restore();
        if (display_) XCloseDisplay(display_);
    }
    // Leaves _NET_ACTIVE_WINDOW out of _NET_SUPPORTED, as a window manager without it has it.
    bool switchOff() {
        if (!display_) return false;
        const Atom supported = XInternAtom(display_, "_NET_SUPPORTED", False);
        const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), supported, 0, 4096, False, XA_ATOM,
                               &type, &format, &count, &remaining, &data) != Success ||
            !data) {
            return false;
        }
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        saved_.assign(atoms, atoms + count);
        XFree(data);
        std::vector<unsigned long> without;
        for (unsigned long atom : saved_) {
            if (atom != active) without.push_back(atom);
        }
        XChangeProperty(display_, DefaultRootWindow(display_), supported, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(without.data()), int(without.size()));
        XSync(display_, False);
        return without.size() + 1 == saved_.size();
    }
    void restore() {
        if (!display_ || saved_.empty()) return;
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTED", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(saved_.data()),
                        int(saved_.size()));
        XSync(display_, False);
        saved_.clear();
    }

private:
    Display* display_;
    std::vector<unsigned long> saved_;
};

// How each toolkit's program is started and how its desktop entry is found.
struct Toolkit {
    const char* name;
    ToolkitWindows::Kind kind;
    QString desktopID;
    QString entryName;
};

// GTK 3 by the application id it owns on the session bus; GTK 4 by the launch variable GLib's
// launchers set (its own id has no entry); Qt by its application name, as the window class is.
const Toolkit toolkits[] = {
    {"GTK 3", ToolkitWindows::Kind::gtk3, u"app.quorvel.test.Notes"_s, u"Quorvel Test Notes"_s},
    {"GTK 4", ToolkitWindows::Kind::gtk4, u"org.example.Journal"_s, u"Example Journal"_s},
    {"Qt", ToolkitWindows::Kind::qt, u"org.example.qvletters"_s, u"Example Letters"_s},
};

void installEntries() {
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + u"/applications"_s;
    ASSERT_TRUE(QDir().mkpath(applications));
    for (const Toolkit& toolkit : toolkits) {
        ASSERT_TRUE(test::writeAll(
            applications + u'/' + toolkit.desktopID + u".desktop"_s,
            "[Desktop Entry]\nType=Application\nExec=true\nName=" + toolkit.entryName.toUtf8() + '\n'));
    }
}

std::unique_ptr<ToolkitWindows> start(const Toolkit& toolkit, const QString& title1, const QString& title2) {
    QStringList arguments{u"--title1"_s, title1, u"--title2"_s, title2};
    QStringList environment;
    switch (toolkit.kind) {
    case ToolkitWindows::Kind::gtk3:
        arguments << u"--app-id"_s << toolkit.desktopID;
        break;
    case ToolkitWindows::Kind::gtk4:
        arguments << u"--app-id"_s << u"app.quorvel.test.Unlisted"_s;
        environment << u"GIO_LAUNCHED_DESKTOP_FILE="_s + qEnvironmentVariable("XDG_DATA_HOME") +
                           u"/applications/"_s + toolkit.desktopID + u".desktop"_s;
        break;
    case ToolkitWindows::Kind::qt:
        arguments << u"--name"_s << u"qvletters"_s;
        break;
    }
    return std::make_unique<ToolkitWindows>(toolkit.kind, arguments, environment, true);
}

class AccessibleFrontmostTest : public ::testing::TestWithParam<Toolkit> {
protected:
    void SetUp() override {
        ASSERT_TRUE(word.switchOff());
        installEntries();
        desktop = std::make_unique<x11::X11Desktop>();
    }
    // The context once it shows `title`, or the last one read after a while.
    AppContext contextTitled(const QString& title) {
        AppContext context;
        runUntil(
            [&] {
                context = desktop->frontmost().current();
                return context.windowTitle == title;
            },
            20'000);
        return context;
    }

    WindowManagerWord word;
    std::unique_ptr<x11::X11Desktop> desktop;
};

TEST_P(AccessibleFrontmostTest, TheTakesContextIsTheFocusedProgramsEntryAndWindow) {
    const Toolkit& toolkit = GetParam();
    auto program = start(toolkit, u"Draft to Sam"_s, u"Shopping list"_s);
    ASSERT_TRUE(program->isReady());
    EXPECT_EQ(contextTitled(u"Shopping list"_s),
              (AppContext{toolkit.desktopID, toolkit.entryName, u"Shopping list"_s}));
    const auto second = desktop->frontmost().focusedWindow();
    ASSERT_TRUE(second);

    ASSERT_TRUE(program->present(1));
    EXPECT_EQ(contextTitled(u"Draft to Sam"_s),
              (AppContext{toolkit.desktopID, toolkit.entryName, u"Draft to Sam"_s}));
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

// Where a click sends the focus while text is typed into a program's second window.
enum class ClickInto { otherWindow, xterm };

struct Click {
    Toolkit toolkit;
    ClickInto into;
};

class AccessibleWindowCheckTest : public AccessibleFrontmostTest {
protected:
    // The X window titled so, found by the window manager's list.
    static Window windowTitled(const QString& title) {
        QProcess search;
        search.start(u"xdotool"_s, {u"search"_s, u"--name"_s, u'^' + title + u'$'});
        search.waitForFinished(10000);
        return Window(
            QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed().toULong());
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
        {toolkits[0], ClickInto::otherWindow}, {toolkits[0], ClickInto::xterm},
        {toolkits[1], ClickInto::otherWindow}, {toolkits[1], ClickInto::xterm},
        {toolkits[2], ClickInto::otherWindow}, {toolkits[2], ClickInto::xterm},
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
            ASSERT_TRUE(runUntil([&] { return windowTitled(u"plain terminal"_s) != Window(None); }, 20'000));
        }
        auto program = start(click.toolkit, u"Other window"_s, u"Typed into"_s);
        ASSERT_TRUE(program->isReady());
        ASSERT_EQ(contextTitled(u"Typed into"_s).windowTitle, u"Typed into"_s);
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
        EXPECT_LT(afterClick, 400);
        xterm.kill();
        xterm.waitForFinished();
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AccessibleFrontmostTest, ::testing::ValuesIn(toolkits),
                         [](const auto& info) {
                             return QString::fromLatin1(info.param.name).remove(u' ').toStdString();
                         });

} // namespace
