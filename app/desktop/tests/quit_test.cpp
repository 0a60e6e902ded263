// SIGTERM (and SIGHUP, SIGINT) ends the application through its event loop, and the history save that
// was still pending is on disk, whole, before the process goes, which then waits for nothing else; a
// second signal forces a quit that hangs.
#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/core/base/SerialWorker.h"
#include "quorvel/core/state/AppState.h"

#include <QApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// A take's history entry, its save still pending (the store writes it a moment later).
void addPendingTake(AppState& state) {
    DictationEntry entry;
    entry.id = QUuid::createUuid();
    entry.date = QDateTime::currentDateTimeUtc();
    entry.polished = entry.raw = u"Remember the milk"_s;
    state.sessions().add(entry);
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(QuitSignals, SigtermAndSighupWriteThePendingHistorySaveBeforeTheLoopEnds) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        test::FakeLoginItem login;
        const AppStateEnvironment environment = test::environmentIn(dir.path(), Clock::system(), login);
        AppState state(environment);
        AppDelegate delegate(state);
        QuitSignals quitSignals;
        int received = 0;
        QObject::connect(&quitSignals, &QuitSignals::received, [&](int number) { received = number; });

        addPendingTake(state);
        auto saved = [&] { return contents(*environment.sessionsPath); };
        ASSERT_FALSE(saved().contains("Remember the milk")) << "the save should still be pending";

        QTimer::singleShot(0, [signal] { ::raise(signal); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_EQ(received, signal);

        EXPECT_TRUE(saved().contains("Remember the milk"));
    }
}

// A quit that hangs (a save that never ends) is forced by a second signal: the process exits at once,
// with 128 + the signal.
TEST(QuitSignalsDeathTest, ASecondSignalEndsAQuitThatHangs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                ::alarm(30); // still hung then: killed by SIGALRM, which fails the expectation
                QuitSignals quitSignals;
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, [signal] {
                    ::raise(signal);
                    for (;;)
                        ::pause();
                });
                QTimer::singleShot(0, [signal] { ::raise(signal); });
                QApplication::exec();
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(128 + signal), "");
    }
}

// The quit ends the process once the pending saves are written, whatever else still runs: a worker's
// job in flight (as a model loading or a take being transcribed would be) does not hold it, though an
// orderly teardown would wait for it to finish.
TEST(QuitSignalsDeathTest, AQuitWritesThePendingSavesAndWaitsForNothingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again from its start: it finds the parent's folder in the
    // environment it inherits.
    const char* const folderVariable = "QV_QUIT_TEST_FOLDER";
    std::optional<QTemporaryDir> dir;
    if (!qEnvironmentVariableIsSet(folderVariable)) {
        dir.emplace();
        qputenv(folderVariable, QFile::encodeName(dir->path()));
    }
    const QString folder = qEnvironmentVariable(folderVariable);
    test::FakeLoginItem login;
    const AppStateEnvironment environment = test::environmentIn(folder, Clock::system(), login);
    EXPECT_EXIT(
        {
            ::alarm(30); // still waiting then: killed by SIGALRM, which fails the expectation
            AppState state(environment);
            AppDelegate delegate(state);
            QuitSignals quitSignals;
            QSemaphore never;
            SerialWorker worker(u"quorvel.slow"_s, QThread::NormalPriority);
            worker.post([&never] { never.acquire(); });
            addPendingTake(state);
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
            execThenExit();
        },
        ::testing::ExitedWithCode(0), "");
    qunsetenv(folderVariable);
    EXPECT_TRUE(contents(*environment.sessionsPath).contains("Remember the milk"));
}

} // namespace
} // namespace quorvel
