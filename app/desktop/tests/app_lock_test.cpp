// The locked screen as a user meets it in the running application (scripts/run-app on a private X
// desktop with a tray host, a private sound server whose microphone hears espeak-ng, the runtimes' tiny
// fixture models), the desktop's screen saver played on its session bus: while it says the screen is
// locked, the push-to-talk key held opens no microphone; a take under way when the screen locks ends
// there, the microphone closed, nothing typed into the focused window and nothing in the history.
// Unlocked again, the next take is typed and kept as always.
#include "FakeSessionServices.h"
#include "RunningApp.h"

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::RunningApp;
using test::waitFor;
using test::xdotool;

TEST(AppLockTest, WhileTheScreenIsLockedTheKeyRecordsNothingAndATakeUnderWayLeavesNothing) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    test::PulseTestSession& sound = *desktop.sound;
    const QString sessions = ModelPaths::appSupport() + u"/history/sessions.json"_s;
    test::FakeScreenSaver saver(true); // the screen is locked when the application starts

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    ASSERT_TRUE(app.logged("The screen is locked")) << app.log().constData();
    QTemporaryDir dir;
    const QString typed = dir.filePath(u"typed.txt"_s);
    QProcess xterm; // ends with its display
    ASSERT_TRUE(test::startNotes(xterm, typed));
    const auto recording = [&] { return test::recordsMicrophone(sound, app); };

    // Locked: the key held and let go starts no take (nor asks the coordinator for one).
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Control_R"_s}));
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Control_R"_s}));

    // Unlocked, a take records; the screen locking under it closes the microphone and ends it.
    saver.setActive(false);
    ASSERT_TRUE(app.logged("The screen is unlocked")) << app.log().constData();
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Control_R"_s}));
    ASSERT_TRUE(waitFor(recording)) << app.log().constData();
    ASSERT_EQ(QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                                {u"speak"_s, u"My password is not this sentence."_s}),
              0);
    saver.setActive(true);
    ASSERT_TRUE(app.logged("pipeline: take dropped, the screen locked")) << app.log().constData();
    EXPECT_TRUE(waitFor([&] { return !recording(); })) << "the microphone is still open";
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Control_R"_s}));

    // Unlocked again: the next take goes the whole way, and it alone reaches the window and the history.
    saver.setActive(false);
    ASSERT_TRUE(app.loggedTimes("The screen is unlocked", 2)) << app.log().constData();
    ASSERT_TRUE(
        test::speakTake(sound, app, u"Please send the quarterly report to the whole team by Friday."_s))
        << app.log().constData();
    ASSERT_TRUE(app.logged("pipeline: done", 120000)) << app.log().constData();
    const QByteArray log = app.log();
    EXPECT_EQ(log.count("pipeline: transcribing"), 1) << log.constData();
    EXPECT_EQ(log.count("pipeline: inserting"), 1) << log.constData();
    EXPECT_FALSE(log.contains("start blocked")) << log.constData();
    ASSERT_TRUE(waitFor([&] {
        const auto json = test::jsonFile(sessions);
        return json && json->is_array() && json->size() == 1;
    })) << test::readAll(sessions).constData();
    const auto entries = *test::jsonFile(sessions);
    const QString polished = QString::fromStdString(entries.at(0).value("polished", std::string()));
    ASSERT_FALSE(polished.isEmpty());
    EXPECT_TRUE(waitFor([&] { return QString::fromUtf8(test::readAll(typed)) == polished; }))
        << "typed \"" << test::readAll(typed).constData() << "\", the take \"" << polished.toStdString()
        << '"';
}

} // namespace
} // namespace quorvel
