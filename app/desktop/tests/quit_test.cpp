// SIGTERM ends the application through its event loop, and the history save that was still pending
// is on disk, whole, before the process goes.
#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/core/AppState.h"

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
    AppStateEnvironment environment;
    environment.settingsPath = dir.filePath(u"settings.json"_s);
    environment.sessionsPath = dir.filePath(u"sessions.json"_s);
    environment.counterPath = dir.filePath(u"counter.json"_s);
    environment.transcriptsPath = dir.filePath(u"transcripts.json"_s);
    environment.recordingsFolder = dir.filePath(u"recordings"_s);
    environment.vocabularyPath = dir.filePath(u"vocabulary.json"_s);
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
    ASSERT_FALSE(QFile(*environment.sessionsPath).open(QIODevice::ReadOnly) &&
                 QFile(*environment.sessionsPath).readAll().contains("Remember the milk"))
        << "the save should still be pending";

    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(received, SIGTERM);

    QFile saved(*environment.sessionsPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("Remember the milk"));
}

} // namespace
} // namespace quorvel
