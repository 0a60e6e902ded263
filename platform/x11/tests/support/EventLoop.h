// Waiting in tests while the event loop turns (X events, D-Bus replies, clipboard requests).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace quorvel::test {

// Runs the event loop until `done` holds or the time is up; returns whether it holds. The timeout
// only ends a hang: on a loaded machine a desktop's answer can take seconds.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 60'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace quorvel::test
