// The focused application on a real GNOME Shell (scripts/testenv/gnome-session, headless on Wayland),
// through the Wayland desktop backend: in its default mode the shell refuses its window list, and the
// application and window come from the accessibility bus, for GTK 3, GTK 4 and Qt programs, as the focus
// moves by the keyboard (Alt+Tab between programs, Alt+` between one program's windows) and into the
// shell's own overview; in its unsafe mode the shell's own word serves. One shell per test, each test in
// a process of its own, as CTest runs them: the first shell's bus becomes the process's session bus.
#include "LogCapture.h"
#include "WaitUntil.h"
#include "quorvel/platform/wayland/WaylandDesktop.h"
#include "support/GnomeSession.h"
#include "support/ListedPrograms.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::test::GnomeSession;
using quorvel::test::ListedProgram;
using quorvel::test::listedPrograms;
using quorvel::test::waitUntil;

namespace {

class GnomeFrontmostTest : public ::testing::Test {
protected:
    // The desktop backend as the application makes it in this session, its devices left to the test:
    // none is there to read or to type with.
    std::unique_ptr<wayland::WaylandDesktop> desktopOn(GnomeSession&) {
        wayland::WaylandDesktopOptions options;
        options.inputFolder = folder.path();
        options.uinputPath = folder.filePath(u"uinput"_s);
        options.tokenPath = folder.filePath(u"token"_s);
        return std::make_unique<wayland::WaylandDesktop>(options);
    }
    static AppContext contextTitled(FrontmostApplication& frontmost, const QString& title) {
        return test::contextTitled(frontmost, title, 30'000);
    }

    QTemporaryDir folder;
};

TEST_F(GnomeFrontmostTest, InDefaultModeTheApplicationComesFromTheAccessibilityBus) {
    GnomeSession session; // before anything here uses the session bus: it becomes this process's
    ASSERT_TRUE(session.start());
    test::installDesktopEntries();
    if (HasFatalFailure()) return;
    test::LogCapture log("quorvel.atspi");
    auto desktop = desktopOn(session);
    FrontmostApplication& frontmost = desktop->frontmost();

    // Each program takes the focus as its windows appear, the second last.
    std::vector<std::unique_ptr<test::ToolkitWindows>> programs;
    std::vector<std::optional<quint64>> windows;
    for (const ListedProgram& program : listedPrograms) {
        SCOPED_TRACE(program.name);
        const QString name = QString::fromLatin1(program.name);
        programs.push_back(
            test::startListed(program, name + u" one"_s, name + u" two"_s, session.environment()));
        ASSERT_TRUE(programs.back()->isReady());
        EXPECT_EQ(contextTitled(frontmost, name + u" two"_s), program.contextOf(name + u" two"_s));
        windows.push_back(frontmost.focusedWindow());
        EXPECT_TRUE(windows.back());
    }

    // Alt+Tab: back to the program before (GTK 4), another window for the check than the Qt one.
    ASSERT_TRUE(session.pressKeys({u"alt+Tab"_s}));
    EXPECT_EQ(contextTitled(frontmost, u"GTK 4 two"_s), listedPrograms[1].contextOf(u"GTK 4 two"_s));
    const auto gtk4 = frontmost.focusedWindow();
    EXPECT_TRUE(gtk4);
    EXPECT_NE(gtk4, windows[2]);
    // Alt+`: its other window, another window again.
    ASSERT_TRUE(session.pressKeys({u"alt+grave"_s}));
    EXPECT_EQ(contextTitled(frontmost, u"GTK 4 one"_s), listedPrograms[1].contextOf(u"GTK 4 one"_s));
    EXPECT_NE(frontmost.focusedWindow(), gtk4);

    // The overview's search is the shell's own: no application, and said so. (The overview alone
    // announces nothing: the window keeps its word until the search takes the focus.)
    ASSERT_TRUE(session.pressKeys({u"super"_s, u"a"_s}));
    QStringList said;
    EXPECT_TRUE(waitUntil(
        [&] {
            const bool unknown = frontmost.current() == AppContext::unknown();
            said += log.take();
            return unknown && !said.filter(u"shell's own"_s).isEmpty();
        },
        30'000))
        << said.join(u'\n').toStdString();
    EXPECT_EQ(said.filter(u"shell's own"_s).size(), 1);
}

// Where the shell answers (its unsafe mode), its word serves, as before: the window's title and the
// shell's own window numbers.
TEST_F(GnomeFrontmostTest, InUnsafeModeTheShellsWordServes) {
    GnomeSession session;
    ASSERT_TRUE(session.start({u"--unsafe-mode"_s}));
    test::LogCapture log("quorvel.frontmost");
    auto desktop = desktopOn(session);
    FrontmostApplication& frontmost = desktop->frontmost();
    auto program = test::startListed(listedPrograms[0], u"Draft"_s, u"Reply"_s, session.environment());
    ASSERT_TRUE(program->isReady());
    // Until the shell's first answer comes, the accessibility bus stands in.
    const auto shellsNumber = [&] {
        const auto window = frontmost.focusedWindow();
        return window && *window < (quint64(1) << 63);
    };
    ASSERT_TRUE(
        waitUntil([&] { return frontmost.current().windowTitle == u"Reply"_s && shellsNumber(); }, 30'000));
    const auto reply = frontmost.focusedWindow();
    ASSERT_TRUE(session.pressKeys({u"alt+grave"_s}));
    EXPECT_EQ(contextTitled(frontmost, u"Draft"_s).windowTitle, u"Draft"_s);
    EXPECT_TRUE(shellsNumber());
    EXPECT_NE(frontmost.focusedWindow(), reply);
    EXPECT_FALSE(log.take().filter(u"The desktop says which application has the focus"_s).isEmpty());
}

} // namespace
