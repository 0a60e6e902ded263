// SIGTERM ends the application through its event loop, and the history save that was still pending
// is on disk, whole, before the process goes.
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

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

TEST(QuitSignals, SigtermWritesThePendingHistorySaveBeforeTheLoopEnds) {
    QTemporaryDir dir;
    test::FakeLoginItem login;
    const AppStateEnvironment environment = test::environmentIn(dir.path(), Clock::system(), login);
    AppState state(environment);
    AppDelegate delegate(state);
    QuitSignals quitSignals;
    int received = 0;
    QObject::connect(&quitSignals, &QuitSignals::received, [&](int signal) { received = signal; });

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

    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(received, SIGTERM);

    EXPECT_TRUE(saved().contains("Remember the milk"));
}

} // namespace
} // namespace quorvel
