// The application as `make run` starts it, on a private X desktop with a window manager, a tray host
// and a session bus: it comes up in the tray with its main window hidden, a second launch ends at once
// and brings the main window forward, the pill rests at the bottom, and SIGTERM quits it cleanly. Without a
// display it says so.
#include "AppProcess.h"
#include "DesktopWindows.h"
#include "XSession.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::waitFor;

class AppProcessTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        session_ = new test::XSession;
        // The session's own bus: a second launch finds the first there, and nowhere else.
        ASSERT_TRUE(session_->start({u"--tray"_s}));
    }
    static void TearDownTestSuite() { delete std::exchange(session_, nullptr); }

    // A launch with this test's own folders and the session's display and bus.
    void start(QProcess& app) {
        test::writeReturningUser(home.filePath(u"config"_s));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(QV_APP), {});
        ASSERT_TRUE(app.waitForStarted());
    }

    QTemporaryDir home;
    static inline test::XSession* session_ = nullptr;
};

TEST_F(AppProcessTest, OneInstanceInTheTrayASecondLaunchBringsItForwardAndSigtermQuits) {
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitFor([&] { return test::logged(first, log, "start-up: done"); })) << log.constData();
    EXPECT_TRUE(log.contains("tray icon shown")) << log.constData();
    EXPECT_TRUE(log.contains("pill shown")) << log.constData();
    // The start-up ran in its order, each step once.
    QStringList steps;
    for (const QByteArray& line : log.split('\n'))
        if (const qsizetype at = line.indexOf("start-up: "); at >= 0)
            steps << QString::fromUtf8(line.mid(at + 10));
    EXPECT_EQ(steps, (QStringList{u"state"_s, u"services"_s, u"live actions"_s, u"pill"_s, u"stage reports"_s,
                                  u"hotkeys"_s, u"bootstrap"_s, u"permissions"_s, u"microphone"_s, u"menu"_s,
                                  u"taskbar"_s, u"onboarding"_s, u"done"_s}));
    // In the tray, the main window waits to be asked for.
    EXPECT_FALSE(test::windowNamed(u"quorvel"_s));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("brought the running instance forward"));
    ASSERT_TRUE(waitFor([&] { return test::logged(first, log, "asked to come forward"); }))
        << log.constData();
    std::optional<test::Window> main;
    ASSERT_TRUE(waitFor([&] { return (main = test::windowNamed(u"quorvel"_s)).has_value(); }));

    // The desktop as the user sees it once the window is drawn, kept to be looked at.
    ASSERT_TRUE(test::captureWhen(*main, test::drawn));
    QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
    QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s,
                                    QStringLiteral(QV_APP_SCREENSHOTS) + u"/app-brought-forward.png"_s});

    test::expectQuitsOnSigterm(first, log);
}

TEST(AppWithoutDisplay, SaysWhatIsMissing) {
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(QV_APP), {});
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitCode(), 2);
    EXPECT_TRUE(app.readAllStandardError().contains("no display")) << "a message naming what is missing";
}

} // namespace
} // namespace quorvel
