// The fake desktop portal (helpers/fake_portal.cpp) as a test drives it: started on the test's session
// bus, told what to do line by line, and read for what it was asked.
#pragma once

#include "WaitUntil.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvel::test {

class FakePortal {
public:
    explicit FakePortal(QStringList arguments = {}) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine())
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QV_FAKE_PORTAL), arguments);
        EXPECT_TRUE(waitFor(QStringLiteral("ready"))) << "the fake portal did not start";
    }
    ~FakePortal() {
        process_.write("quit\n");
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }

    // Sends a command and waits until it was carried out.
    void send(const QString& command) {
        const QString done = QStringLiteral("done ") + command;
        const qsizetype before = lines_.count(done);
        process_.write((command + u'\n').toUtf8());
        EXPECT_TRUE(waitUntil([&] { return lines_.count(done) > before; }, 20'000)) << qPrintable(command);
    }
    bool waitFor(const QString& line) {
        return waitUntil([&] { return lines_.contains(line); }, 20'000);
    }
    // The lines that start with the prefix, in order; the commands' acknowledgements left out.
    QStringList lines(const QString& prefix = {}) const {
        QStringList found;
        for (const QString& line : lines_)
            if (line.startsWith(prefix) && !line.startsWith(QLatin1StringView("done "))) found << line;
        return found;
    }
    void clear() { lines_.clear(); }

private:
    QProcess process_;
    QStringList lines_;
};

} // namespace quorvel::test
