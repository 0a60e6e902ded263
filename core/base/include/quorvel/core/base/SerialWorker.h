// One background thread that runs posted jobs one at a time, in the order they were posted.
#pragma once

#include <QThread>

#include <chrono>
#include <functional>

namespace quorvel {

class SerialWorker {
public:
    SerialWorker(const QString& name, QThread::Priority priority);
    // Runs every job already posted, then stops the thread.
    ~SerialWorker();

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Never waits; the job runs on the worker thread after every job posted before it.
    void post(std::function<void()> job);
    // Blocks until every job posted so far has run. Not to be called from a job.
    void waitForIdle();
    // The same, waiting at most `limit`; whether the jobs had run by then (those that had not still run
    // later).
    bool waitForIdle(std::chrono::milliseconds limit);

private:
    QThread thread_;
    QObject* context_; // lives in thread_; queued calls to it run there in order
};

} // namespace quorvel
