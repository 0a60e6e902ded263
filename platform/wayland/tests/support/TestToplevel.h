// A window on the test compositor (helpers/test_toplevel.cpp) with a chosen application id and title,
// open while the object lives.
#pragma once

#include "WaitUntil.h"

#include <QProcess>
#include <QString>

namespace quorvel::test {

class TestToplevel {
public:
    TestToplevel(const QString& appId, const QString& title) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QV_TEST_TOPLEVEL), {appId, title});
    }
    ~TestToplevel() { close(); }

    // Whether the compositor shows it.
    bool waitMapped() {
        return waitUntil(
                   [this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                   20'000) &&
               process_.readLine().trimmed() == "mapped";
    }
    void setTitle(const QString& title) { process_.write("title " + title.toUtf8() + '\n'); }
    void close() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10'000)) process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

} // namespace quorvel::test
