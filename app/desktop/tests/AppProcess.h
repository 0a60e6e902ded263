// What the tests that start the application as a process share: its log as it arrives, and its quit.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace quorvel::test {

// Reads what the process has logged so far into `log`; true once it holds `line`.
inline bool logged(QProcess& app, QByteArray& log, const char* line) {
    app.waitForReadyRead(50);
    log += app.readAllStandardError();
    return log.contains(line);
}

// SIGTERM, as the session sends at logout: the process ends normally after writing its pending saves.
inline void expectQuitsOnSigterm(QProcess& app, QByteArray& log) {
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    log += app.readAllStandardError();
    EXPECT_TRUE(log.contains("saved; quitting")) << log.constData();
}

// A returning user's settings under `configHome` (XDG_CONFIG_HOME): the first-start flow was finished
// before. Settings already there are left as they are.
inline void writeReturningUser(const QString& configHome) {
    ASSERT_TRUE(QDir().mkpath(configHome + QStringLiteral("/quorvel")));
    QFile settings(configHome + QStringLiteral("/quorvel/settings.json"));
    if (settings.exists()) return;
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"completedOnboarding": true})");
}

} // namespace quorvel::test
