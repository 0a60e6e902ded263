// What the tests that start the application as a process share: its log as it arrives, and its quit.
#pragma once

#include <QByteArray>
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

} // namespace quorvel::test
