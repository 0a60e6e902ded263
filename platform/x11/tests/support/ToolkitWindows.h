// A real toolkit's program with two windows, each with a focused text field, as a process of its own:
// GTK 3 and GTK 4 (platform/atspi/tests/programs) and Qt (helpers/qt_windows.cpp), all driven by the
// same commands on standard input. Killed when the object goes.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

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
    qint64 pid() const { return pid_; }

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

private:
    QByteArray command(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten(5000);
        return readLine(30'000);
    }
    QByteArray readLine(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine()) {
            if (timer.elapsed() > timeoutMs || !process_.waitForReadyRead(int(timeoutMs - timer.elapsed())))
                return {};
        }
        return process_.readLine().trimmed();
    }

    QProcess process_;
    qint64 pid_ = 0;
    bool ready_ = false;
};

} // namespace quorvel::test
