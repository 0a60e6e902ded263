// One running program of the application per user: the second to start is refused and told who runs,
// and the lock goes with its holder, however that ends.
#include "quorvel/core/base/InstanceLock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

TEST(InstanceLockTest, TheSecondIsRefusedWithTheFirstsNameUntilTheFirstGoes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data/instance.lock"_s);
    {
        InstanceLock first(u"qv-dictate"_s, path);
        ASSERT_TRUE(first.acquire());
        InstanceLock second(u"quorvel"_s, path);
        EXPECT_FALSE(second.acquire());
        EXPECT_EQ(second.refusal(),
                  u"qv-dictate is already running (process %1); quit it first"_s.arg(::getpid()));
    }
    InstanceLock after(u"quorvel"_s, path);
    EXPECT_TRUE(after.acquire()) << "the lock outlived its holder";
}

// A holder killed outright leaves its file behind, naming it; the lock is free all the same.
TEST(InstanceLockTest, AHolderThatDiesFreesTheLock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"instance.lock"_s);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held(u"quorvel"_s, path);
        const char answer = held.acquire() ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
        for (;;)
            ::pause();
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    InstanceLock second(u"qv-dictate"_s, path);
    EXPECT_FALSE(second.acquire());
    EXPECT_EQ(second.refusal(), u"quorvel is already running (process %1); quit it first"_s.arg(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(second.acquire());
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
