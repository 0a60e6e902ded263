// SIGTERM (and SIGHUP, SIGINT) ends the application through its event loop, and the history save that
// was still pending is on disk, whole, before the process goes; a second signal forces a quit that
// hangs.
#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/core/state/AppState.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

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

        DictationEntry entry;
        entry.id = QUuid::createUuid();
        entry.date = QDateTime::currentDateTimeUtc();
        entry.polished = entry.raw = u"Remember the milk"_s;
        state.sessions().add(entry);
        auto saved = [&] {
            QFile file(*environment.sessionsPath);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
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

} // namespace
} // namespace quorvel
