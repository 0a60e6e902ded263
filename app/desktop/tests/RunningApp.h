// The application, started as `make run` ends: scripts/run-app with the desktop's variables (and any a
// test adds), its standard error kept as the log the test reads.
#pragma once

#include "WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace quorvel::test {

class RunningApp {
public:
    explicit RunningApp(const QString& program = QStringLiteral(QV_APP),
                        const QProcessEnvironment& extra = QProcessEnvironment()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a desktop session names no platform; Qt finds
        // the display and has a runtime folder of its own.
        QFile::setPermissions(runtime_.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral(QV_SOURCE_DIR "/scripts/run-app"), {program});
    }
    ~RunningApp() {
        process_.kill();
        process_.waitForFinished();
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    qint64 pid() const { return process_.processId(); }
    // Whether the log has the text by the deadline (false at once when the program ends without it).
    bool logged(const char* text, int ms = 60000) {
        return waitUntil(
                   [&] {
                       process_.waitForReadyRead(20);
                       log_ += process_.readAllStandardError();
                       return log_.contains(text) || process_.state() == QProcess::NotRunning;
                   },
                   ms) &&
               log_.contains(text);
    }
    const QByteArray& log() {
        log_ += process_.readAllStandardError();
        return log_;
    }
    QProcess& process() { return process_; }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QByteArray log_;
};

// A command's standard output (trimmed), empty when it fails.
inline QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Drives the desktop's pointer and keys, and finds its windows, as a person would.
inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace quorvel::test
