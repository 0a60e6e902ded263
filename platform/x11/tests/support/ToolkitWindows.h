// A real toolkit's program with two windows, each with a focused text field, as a process of its own:
// GTK 3 and GTK 4 (platform/atspi/tests/programs: gtk3_windows.py, gtk4_windows.py) and Qt
// (helpers/qt_windows.cpp), all driven by the same commands on standard input. The constructor waits
// until both windows are shown, the second, shown last, active (isReady()); the windows are numbered 1
// and 2. Killed when the object goes.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace quorvel::test {

class ToolkitWindows {
public:
    enum class Kind { gtk3, gtk4, qt };

    // `environment`: NAME=value lines added to this process's own; `launched`: the program gets
    // GIO_LAUNCHED_DESKTOP_FILE_PID set to its own process id, as GLib's launchers set it.
    ToolkitWindows(Kind kind, const QStringList& arguments, const QStringList& environment = {},
                   bool launched = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& line : environment)
            env.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = kind == Kind::qt     ? QStringLiteral(QV_TEST_QT_WINDOWS)
                                : kind == Kind::gtk3 ? programs() + QStringLiteral("/gtk3_windows.py")
                                                     : programs() + QStringLiteral("/gtk4_windows.py");
        if (launched) {
            // exec keeps the process id, which the variable must name.
            process_.start(QStringLiteral("/bin/sh"),
                           QStringList{QStringLiteral("-c"),
                                       QStringLiteral("GIO_LAUNCHED_DESKTOP_FILE_PID=$$ exec \"$0\" \"$@\""),
                                       program} +
                               arguments);
        } else {
            process_.start(program, arguments);
        }
        if (!process_.waitForStarted(10000)) return;
        QByteArray line = readLine(30'000);
        if (line.startsWith("pid ")) {
            pid_ = line.mid(4).toLongLong();
            line = readLine(30'000);
        }
        ready_ = line == "ready";
    }
    ~ToolkitWindows() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    ToolkitWindows(const ToolkitWindows&) = delete;
    ToolkitWindows& operator=(const ToolkitWindows&) = delete;

    bool isReady() const { return ready_; }
    // The program's process id (that of its connections to the buses).
    qint64 pid() const { return pid_; }

    // Asks the toolkit to present window `window`; whether the desktop then focuses it is the desktop's
    // choice (GNOME Shell does for GTK 3 only within the focused application; openbox always does).
    bool present(int window) { return command("present " + QByteArray::number(window)) == "ok"; }
    QString text(int window) {
        return QString::fromUtf8(
            QByteArray::fromPercentEncoding(command("text " + QByteArray::number(window))));
    }
    bool setTitle(int window, const QString& title) {
        return command("title " + QByteArray::number(window) + ' ' + title.toUtf8()) == "ok";
    }
    // The window's text once it has not changed for `quietMs` (the keys sent to it all read).
    QString settledText(int window, int quietMs = 300) {
        QString last = text(window);
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < quietMs) {
            QThread::msleep(20);
            const QString now = text(window);
            if (now != last) quiet.start();
            last = now;
        }
        return last;
    }

    static QString programs() { return QStringLiteral(QV_SOURCE_DIR "/platform/atspi/tests/programs"); }
    static QString python() {
        return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
    }

private:
    // Generous: on a busy machine a toolkit's start can take seconds.
    static constexpr int readyTimeoutMs = 60'000;
    static constexpr int answerTimeoutMs = 20'000;

    QByteArray command(const QByteArray& line) {
        if (process_.state() != QProcess::Running) return {};
        process_.write(line + '\n');
        process_.waitForBytesWritten(5000);
        return readLine(answerTimeoutMs);
    }
    // The next line, without its end; a null array once the program has ended or the time is up.
    QByteArray readLine(int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) return {};
            process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        }
        return process_.readLine().trimmed();
    }

    QProcess process_;
    qint64 pid_ = 0;
    bool ready_ = false;
};

} // namespace quorvel::test
