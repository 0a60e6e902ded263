// A GTK application with two windows, each with a text entry that has the focus in its window
// (platform/atspi/tests/programs: gtk3_windows.py or gtk4_windows.py), for the tests of the focused
// application and field on the accessibility bus. start() runs it with the arguments given (--app-id ID,
// --title1 T, --title2 T) and the variables given on top of this process's environment (a session's
// environment(), say) and waits until both windows are shown, the second, shown last, active. Its
// windows are numbered 1 and 2. It is killed when the object goes.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace quorvel::test {

class ToolkitWindows {
public:
    enum class Toolkit { Gtk3, Gtk4 };

    ToolkitWindows() = default;
    ToolkitWindows(const ToolkitWindows&) = delete;
    ToolkitWindows& operator=(const ToolkitWindows&) = delete;
    ~ToolkitWindows() { stop(); }

    // `environment`: NAME=value lines. False, with the program's complaint on standard error, if it
    // did not show its windows.
    bool start(Toolkit toolkit, const QStringList& arguments = {}, const QStringList& environment = {}) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString& line : environment) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0) variables.insert(line.left(equals), line.mid(equals + 1));
        }
        process_.setProcessEnvironment(variables);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString program = programPath(toolkit);
        // Debian's interpreter, where python3-gi is installed; the program finds it by itself otherwise.
        const QString python = QStringLiteral("/usr/bin/python3");
        if (QFile::exists(python))
            process_.start(python, QStringList{program} + arguments);
        else
            process_.start(program, arguments);
        for (;;) {
            const std::optional<QByteArray> line = readLine(readyTimeoutMs);
            if (!line) return false;
            if (line->startsWith("pid ")) pid_ = line->mid(4).toLongLong();
            if (*line == "ready") return true;
        }
    }

    // The program's process id (that of its connections to the buses).
    qint64 pid() const { return pid_; }

    // Asks the toolkit to present window `window` (1 or 2); whether the desktop then focuses it is the
    // desktop's choice.
    bool present(int window) { return command("present " + QByteArray::number(window)) == "ok"; }
    bool setTitle(int window, const QString& title) {
        return command("title " + QByteArray::number(window) + ' ' + title.toUtf8()) == "ok";
    }
    // The text in window `window`'s entry.
    std::optional<QString> text(int window) {
        const std::optional<QByteArray> answer = command("text " + QByteArray::number(window));
        if (!answer || answer->startsWith("error ")) return std::nullopt;
        return QString::fromUtf8(QByteArray::fromPercentEncoding(*answer));
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished();
    }

    static QString programPath(Toolkit toolkit) {
        return QStringLiteral(QV_SOURCE_DIR "/platform/atspi/tests/programs/") +
               (toolkit == Toolkit::Gtk3 ? QStringLiteral("gtk3_windows.py")
                                         : QStringLiteral("gtk4_windows.py"));
    }

private:
    // Generous: on a busy machine a toolkit's start can take seconds.
    static constexpr int readyTimeoutMs = 60'000;
    static constexpr int answerTimeoutMs = 20'000;

    std::optional<QByteArray> command(const QByteArray& line) {
        if (process_.state() != QProcess::Running) return std::nullopt;
        process_.write(line + '\n');
        return readLine(answerTimeoutMs);
    }

    std::optional<QByteArray> readLine(int timeoutMs) {
        const QDeadlineTimer deadline(timeoutMs);
        while (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) return std::nullopt;
            process_.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        }
        return process_.readLine().chopped(1);
    }

    QProcess process_;
    qint64 pid_ = 0;
};

} // namespace quorvel::test
