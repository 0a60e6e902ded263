// Runs the event loop until a condition holds, for tests of work that finishes on its own (a
// download, a server's answer). The deadline only ends a hang; the tests never time anything.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace quorvel::test {

inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 60'000) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace quorvel::test
