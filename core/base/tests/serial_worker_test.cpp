#include "quorvel/core/base/SerialWorker.h"

#include <QSemaphore>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

int threadNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// The archive's writes must yield to the dictation road: a low-priority worker runs at a higher nice
// value than the thread that created it.
TEST(SerialWorkerTest, ALowPriorityWorkerRunsNicerThanItsCreator) {
    const int callerNice = threadNice();
    SerialWorker worker(u"test-worker"_s, QThread::LowPriority);
    int workerNice = callerNice;
    worker.post([&workerNice] { workerNice = threadNice(); });
    worker.waitForIdle();
    EXPECT_GT(workerNice, callerNice);
}

// A wait with a limit gives up on a job that does not end, and the jobs after it still run once it has.
TEST(SerialWorkerTest, AWaitWithALimitGivesUpOnAJobThatHangs) {
    SerialWorker worker(u"test-worker"_s, QThread::NormalPriority);
    QSemaphore hung;
    bool after = false;
    worker.post([&hung] { hung.acquire(); });
    worker.post([&after] { after = true; });
    EXPECT_FALSE(worker.waitForIdle(std::chrono::milliseconds(50)));
    hung.release();
    EXPECT_TRUE(worker.waitForIdle(std::chrono::seconds(30)));
    EXPECT_TRUE(after);
}

} // namespace
