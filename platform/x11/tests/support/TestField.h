// The test field helper (helpers/test_field.cpp) as a process of its own: a foreign application with
// a focused line edit, driven by its commands.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel::test {

class TestField {
public:
    explicit TestField(QStringList arguments = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QV_TEST_FIELD), arguments);
        ready_ = process_.waitForStarted(10000) && readLine(10000) == "ready";
    }
    ~TestField() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    bool isReady() const { return ready_; }
    qint64 pid() const { return process_.processId(); }
    // Waits for a line the helper says on its own ("stalled"); false after the timeout.
    bool waitForLine(const QByteArray& line, int timeoutMs = 60'000) { return readLine(timeoutMs) == line; }

    QString text() { return QString::fromUtf8(QByteArray::fromPercentEncoding(command("text").mid(5))); }
    bool setText(const QString& text) { return command("set " + text.toUtf8().toPercentEncoding()) == "ok"; }
    bool select(int start, int length) {
        return command("select " + QByteArray::number(start) + ' ' + QByteArray::number(length)) == "ok";
    }
    bool activate() { return command("activate") == "ok"; }
    // Puts the formats on the clipboard, this process being their owner.
    bool ownClipboard(const std::vector<std::pair<QString, QByteArray>>& formats) {
        QByteArray line = "own";
        for (const auto& [format, bytes] : formats) {
            // A run of one byte goes as its count, so that large content fits on a command line.
            const bool run = bytes.size() > 1024 && bytes.count(bytes.front()) == bytes.size();
            line += ' ' + format.toUtf8() + '=' +
                    (run ? '*' + QByteArray::number(bytes.size()) + ':' + bytes.front() : bytes.toBase64());
        }
        return command(line) == "ok";
    }
    // The clipboard's bytes in a format as this process reads them; none when it does not offer it.
    std::optional<QByteArray> readClipboard(const QString& format) {
        const QByteArray reply = command("read " + format.toUtf8()).mid(5);
        return reply == "-" ? std::nullopt : std::optional(QByteArray::fromBase64(reply));
    }

    // The text once it equals `expected`, or the last text seen after the timeout. Each look is a
    // round trip to the helper, while this process's event loop turns.
    QString waitForText(const QString& expected, int timeoutMs = 60'000) {
        QElapsedTimer timer;
        timer.start();
        QString current = text();
        while (current != expected && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            current = text();
        }
        return current;
    }

private:
    QByteArray command(const QByteArray& line) {
        process_.write(line + '\n');
        process_.waitForBytesWritten(5000);
        return readLine(10000);
    }
    // Reads while keeping this process's own event loop turning (it may own the clipboard the helper
    // reads from).
    QByteArray readLine(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!process_.canReadLine() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process_.waitForReadyRead(10);
        }
        return process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
    }

    QProcess process_;
    bool ready_ = false;
};

} // namespace quorvel::test
