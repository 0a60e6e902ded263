#include "quorvel/core/base/SerialWorker.h"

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

} // namespace
