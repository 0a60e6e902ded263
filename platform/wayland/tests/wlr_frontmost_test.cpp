// The frontmost application on a wlroots compositor (a private headless sway), from the activated
// toplevel of its foreign-toplevel protocol: real windows opened, focused, renamed and closed.
#include "CoreTestSupport.h"
#include "LogCapture.h"
#include "WaylandConnection.h"
#include "WaylandFrontmostApplication.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "support/TestToplevel.h"
#include "support/WaylandSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;
using namespace quorvel::wayland;
using quorvel::test::TestToplevel;
using quorvel::test::waitUntil;

namespace {

class WlrFrontmostTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(applications);
        test::writeAll(applications + QStringLiteral("/org.example.Notes.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
        ASSERT_TRUE(session.start());
    }

    // Waits until the frontmost application is `bundleID`, and returns what was last seen.
    AppContext waitFor(WaylandFrontmostApplication& frontmost, const QString& bundleID) {
        waitUntil([&] { return frontmost.current().bundleID == bundleID; }, 20'000);
        return frontmost.current();
    }

    test::WaylandSession session;
    DesktopEntries entries;
};

TEST_F(WlrFrontmostTest, TheActivatedWindowFollowsTheFocusAndItsTitle) {
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    ASSERT_TRUE(waitUntil([&] { return frontmost.isKnown(); }, 20'000));
    EXPECT_EQ(frontmost.current(), AppContext::unknown()); // an empty desktop

    TestToplevel notes(QStringLiteral("org.example.Notes"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.waitMapped());
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("org.example.Notes")),
              (AppContext{QStringLiteral("org.example.Notes"), QStringLiteral("Notes"),
                          QStringLiteral("notes.txt")}));
    const std::optional<quint64> notesWindow = frontmost.focusedWindow();
    ASSERT_TRUE(notesWindow);

    // A new window takes the focus; its title changes as the user works.
    TestToplevel terminal(QStringLiteral("foot"), QStringLiteral("~"));
    ASSERT_TRUE(terminal.waitMapped());
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("foot")).windowTitle, QStringLiteral("~"));
    EXPECT_TRUE(AppCategoryRules::isTerminal(frontmost.current().bundleID));
    const std::optional<quint64> terminalWindow = frontmost.focusedWindow();
    ASSERT_TRUE(terminalWindow);
    EXPECT_NE(terminalWindow, notesWindow);
    terminal.setTitle(QStringLiteral("vim notes.txt"));
    EXPECT_TRUE(
        waitUntil([&] { return frontmost.current().windowTitle == QLatin1StringView("vim notes.txt"); }));
    EXPECT_EQ(frontmost.focusedWindow(), terminalWindow);

    // The user clicks back, then closes that window: the focus returns to the terminal.
    ASSERT_TRUE(session.command(QStringLiteral("[app_id=org.example.Notes] focus")));
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("org.example.Notes")).appName, QStringLiteral("Notes"));
    EXPECT_EQ(frontmost.focusedWindow(), notesWindow);
    notes.close();
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("foot")).windowTitle, QStringLiteral("vim notes.txt"));
    EXPECT_EQ(frontmost.focusedWindow(), terminalWindow);
    terminal.close();
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("unknown")), AppContext::unknown());
    EXPECT_EQ(frontmost.focusedWindow(), std::nullopt);
}

// The compositor's word is there at the first question, before the event loop has run: the desktop
// asks it as it starts, to know whether it needs the accessibility bus at all.
TEST_F(WlrFrontmostTest, TheCompositorsWordIsThereAtTheFirstQuestion) {
    TestToplevel notes(QStringLiteral("org.example.Notes"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.waitMapped());
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    EXPECT_TRUE(frontmost.isKnown());
    EXPECT_EQ(frontmost.current().bundleID, QStringLiteral("org.example.Notes"));
}

// A compositor that does not answer (stopped) holds the first question no longer than its bound; its word
// then comes with its events once it answers again.
TEST_F(WlrFrontmostTest, ACompositorThatDoesNotAnswerHoldsTheFirstQuestionOnlyForItsBound) {
    TestToplevel notes(QStringLiteral("org.example.Notes"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.waitMapped());
    QFile pidFile(session.value(QStringLiteral("QV_WAYLAND_SESSION")) + QStringLiteral("/compositor.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t compositor = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(compositor, 0);
    ASSERT_EQ(::kill(compositor, SIGSTOP), 0);
    QElapsedTimer waited;
    waited.start();
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    const bool known = frontmost.isKnown();
    const qint64 took = waited.elapsed();
    ::kill(compositor, SIGCONT);
    EXPECT_FALSE(known);
    EXPECT_GE(took, WaylandConnection::firstAnswerWaitMs - 1);
    EXPECT_LT(took, WaylandConnection::firstAnswerWaitMs + 2000);
    EXPECT_EQ(waitFor(frontmost, QStringLiteral("org.example.Notes")).windowTitle,
              QStringLiteral("notes.txt"));
}

// What the application id tells (the alias tables), and a listed browser by its page's title.
TEST_F(WlrFrontmostTest, ApplicationIdsGiveTheirCategory) {
    struct Case {
        const char* appId;
        const char* title;
        std::optional<AppCategory> category;
    };
    const Case cases[] = {
        {"thunderbird", "Inbox - Mozilla Thunderbird", AppCategory::mail},
        {"Slack", "general - Team", AppCategory::messaging},
        {"firefox", "Inbox (3) - someone@example.org - Gmail", AppCategory::mail},
        {"firefox", "Wayland - Wikipedia", std::nullopt},
        {"org.example.Notes", "notes.txt", std::nullopt},
    };
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    ASSERT_TRUE(waitUntil([&] { return frontmost.isKnown(); }, 20'000));
    for (const Case& c : cases) {
        TestToplevel window(QString::fromUtf8(c.appId), QString::fromUtf8(c.title));
        ASSERT_TRUE(window.waitMapped()) << c.appId;
        ASSERT_TRUE(waitUntil([&] { return frontmost.current().windowTitle == QString::fromUtf8(c.title); }))
            << c.appId;
        EXPECT_EQ(AppCategoryRules::category(frontmost.current()), c.category) << c.appId << " " << c.title;
    }
}

// The compositor goes away mid-session (it crashed, or the user logged out of it): it no longer tells,
// the context is the unknown form from then on, and nothing else breaks.
TEST_F(WlrFrontmostTest, ALostCompositorLeavesTheUnknownForm) {
    WaylandFrontmostApplication frontmost(QDBusConnection::sessionBus(), entries);
    TestToplevel notes(QStringLiteral("org.example.Notes"), QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.waitMapped());
    ASSERT_EQ(waitFor(frontmost, QStringLiteral("org.example.Notes")).appName, QStringLiteral("Notes"));

    test::LogCapture log("quorvel.wayland");
    session.stop();
    ASSERT_TRUE(waitUntil([&] { return !frontmost.isKnown(); }, 20'000));
    EXPECT_EQ(frontmost.current(), AppContext::unknown());
    EXPECT_EQ(frontmost.current(), AppContext::unknown());
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter(QStringLiteral("Lost the connection")).size(), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
