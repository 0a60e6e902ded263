// `qv-backend serve FOLDER` on a free port of 127.0.0.1, private to one test and stopped with it.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>

namespace quorvel::test {

class BackendServerProcess {
public:
    // `faults` are further flags of serve, its faults (e.g. {"--drop", "v1/model/light:1000"}) or its
    // idle time ({"--idle-timeout", "1"}).
    explicit BackendServerProcess(const QString& folder, const QStringList& faults = {}) {
        process_.setProgram(QStringLiteral(QV_BACKEND));
        process_.setArguments(
            QStringList{QStringLiteral("serve"), folder, QStringLiteral("--port"), QStringLiteral("0")} +
            faults);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Killed with the test, should the test itself die.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start();
        static const QRegularExpression listening(
            QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)/$"));
        while (port_ == 0 && process_.waitForReadyRead(10'000)) {
            if (!process_.canReadLine()) continue;
            const auto m = listening.match(QString::fromUtf8(process_.readLine()).trimmed());
            if (m.hasMatch()) port_ = m.captured(1).toUShort();
        }
        if (port_ == 0) ADD_FAILURE() << "qv-backend did not start";
    }

    ~BackendServerProcess() {
        process_.kill();
        process_.waitForFinished();
    }

    // Stops the server (its process, so connections wait unanswered in the kernel's queue) until
    // resume(): what a client shows while it waits stays on screen for as long as a test reads it.
    void pause() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process_.processId()), SIGCONT); }

    quint16 port() const { return port_; }
    // "http://127.0.0.1:PORT/" followed by `path`.
    QUrl url(const QString& path = {}) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port_) + path);
    }

    // The request lines logged since the last call ("GET /v1/model/light range=bytes=10- -> 206").
    // The server logs a request before it answers, so every request answered so far is here.
    // Qt's own resends of a dropped request (see BackendServer.h) are left out: whether Qt resends
    // depends on thread timing, and a resend meets the same drop as the request it repeats.
    QStringList takeRequests() {
        process_.waitForReadyRead(50);
        QStringList lines;
        while (process_.canReadLine()) {
            const QString line = QString::fromUtf8(process_.readLine()).trimmed();
            if (!line.contains(QStringLiteral(" fault=resent"))) lines << line;
        }
        return lines;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace quorvel::test
