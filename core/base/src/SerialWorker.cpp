#include "quorvel/core/base/SerialWorker.h"

#include <QMetaObject>
#include <QSemaphore>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel {
namespace {

// Under the normal scheduling policy Linux ignores QThread priorities; the thread's nice value is what
// makes the scheduler favour other work (the dictation road) over this worker's.
int niceIncrement(QThread::Priority priority) {
    switch (priority) {
    case QThread::IdlePriority:
    case QThread::LowestPriority:
        return 19;
    case QThread::LowPriority:
        return 10;
    default:
        return 0;
    }
}

void raiseNice(int increment) {
    if (increment <= 0) return;
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (current == -1 && errno != 0) return;
    ::setpriority(PRIO_PROCESS, self, std::min(19, current + increment)); // best effort
}

} // namespace

SerialWorker::SerialWorker(const QString& name, QThread::Priority priority) : context_(new QObject) {
    thread_.setObjectName(name);
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start(priority);
    post([increment = niceIncrement(priority)] { raiseNice(increment); });
}

SerialWorker::~SerialWorker() {
    waitForIdle();
    thread_.quit();
    thread_.wait();
}

void SerialWorker::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

void SerialWorker::waitForIdle() {
    QMetaObject::invokeMethod(
        context_, [] {}, Qt::BlockingQueuedConnection);
}

bool SerialWorker::waitForIdle(std::chrono::milliseconds limit) {
    // Shared: the marker job may run after this has given up waiting.
    auto reached = std::make_shared<QSemaphore>();
    post([reached] { reached->release(); });
    return reached->tryAcquire(1, int(limit.count()));
}

} // namespace quorvel
