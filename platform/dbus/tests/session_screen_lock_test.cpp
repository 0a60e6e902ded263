// The screen lock as the desktop backends follow it, on a private bus where the test plays logind and
// the session's screen saver: logind's LockedHint of our session (found through GetSessionByPID, the
// user's display session where that refuses, or named), the screen saver where the backend asks it,
// changes announced with or without their value, a screen saver that comes and goes, and no service at
// all.
#include "FakeSessionServices.h"
#include "LogCapture.h"
#include "WaitUntil.h"
#include "quorvel/platform/dbus/LogindSession.h"
#include "quorvel/platform/dbus/SessionScreenLock.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using quorvel::dbus::LogindSession;
using quorvel::dbus::SessionScreenLock;
using quorvel::test::FakeLogind;
using quorvel::test::FakeScreenSaver;
using quorvel::test::waitUntil;

namespace {

// Keeps what an object says, in order; made before the object, it outlives it.
struct Heard {
    template <class Object, class Signal> void follow(Object& object, Signal signal) {
        QObject::connect(&object, signal, [this](bool value) { values.push_back(value); });
    }
    std::vector<bool> values;
};

TEST(SessionScreenLockTest, TheLockedHintOfOurSessionLocksAndUnlocks) {
    struct Case {
        const char* name;
        QString path;
        FakeLogind::Process process;
        const char* logged; // how the session was found
    };
    const Case cases[] = {
        {"our session asked of logind", {}, FakeLogind::Process::inSession, nullptr},
        {"the session named", FakeLogind::sessionPath, FakeLogind::Process::inSession, nullptr},
        // Started by the user's service manager (an application of the desktop's menu): no session of
        // its own, the user's display session followed.
        {"outside any session",
         {},
         FakeLogind::Process::outsideSessions,
         "does not belong to any known session): following the user's display session 3 "
         "(/org/freedesktop/login1/session/_33)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::test::LogCapture log("quorvel.session");
        FakeLogind logind(true, c.process); // locked before we start
        Heard said, active;
        LogindSession login(QDBusConnection::sessionBus(), c.path);
        SessionScreenLock lock(login);
        said.follow(lock, &SessionScreenLock::lockedChanged);
        ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
        if (c.logged) {
            const QStringList lines = log.take();
            EXPECT_EQ(lines.filter(QString::fromUtf8(c.logged)).size(), 1) << qPrintable(lines.join(u'\n'));
        }

        logind.setLocked(false);
        ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
        // Announced by name only: asked for.
        logind.setLocked(true, false);
        ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
        // The session leaving the front is not a lock of its own.
        active.follow(login, &LogindSession::activeChanged);
        logind.setActive(false);
        ASSERT_TRUE(waitUntil([&] { return !active.values.empty(); }, 10'000));
        logind.setLocked(false);
        ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
        EXPECT_EQ(said.values, (std::vector<bool>{true, false, true, false}));
    }
}

// On X11 the backend asks the screen saver too (its bus given); on Wayland logind alone.
TEST(SessionScreenLockTest, TheScreenSaverLocksWhereItIsAsked) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "the screen saver asked" : "logind alone");
        FakeLogind logind;
        std::optional<FakeScreenSaver> saver(std::in_place, true); // active before we start
        Heard said;
        LogindSession login(QDBusConnection::sessionBus(), FakeLogind::sessionPath);
        SessionScreenLock lock(login, asked ? std::optional(QDBusConnection::sessionBus()) : std::nullopt);
        said.follow(lock, &SessionScreenLock::lockedChanged);
        if (asked) {
            ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
            saver->setActive(false);
            ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
            saver->setActive(true);
            ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
            // Gone (it crashed, say): nothing holds the screen.
            saver.reset();
            ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
            // Started again while the screen is locked: asked as it appears.
            saver.emplace(true);
            ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
            // Both say locked: it takes both to unlock.
            logind.setLocked(true);
            ASSERT_TRUE(waitUntil([&] { return login.isLocked(); }, 10'000));
            logind.setLocked(false);
            ASSERT_TRUE(waitUntil([&] { return !login.isLocked(); }, 10'000));
            EXPECT_TRUE(lock.isLocked());
            saver->setActive(false);
            ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
            EXPECT_EQ(said.values, (std::vector<bool>{true, false, true, false, true, false}));
        } else {
            // Only logind's word counts, the active screen saver's none.
            logind.setLocked(true);
            ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
            logind.setLocked(false);
            ASSERT_TRUE(waitUntil([&] { return !lock.isLocked(); }, 10'000));
            saver->setActive(true);
            logind.setLocked(true);
            ASSERT_TRUE(waitUntil([&] { return lock.isLocked(); }, 10'000));
            EXPECT_EQ(said.values, (std::vector<bool>{true, false, true}));
        }
    }
}

TEST(SessionScreenLockTest, WithoutLogindOrAScreenSaverTheScreenCountsAsUnlocked) {
    quorvel::test::LogCapture log("quorvel.session");
    Heard said;
    LogindSession login(QDBusConnection::sessionBus());
    SessionScreenLock lock(login, QDBusConnection::sessionBus());
    said.follow(lock, &SessionScreenLock::lockedChanged);
    QStringList lines;
    ASSERT_TRUE(waitUntil(
        [&] {
            lines += log.take();
            return lines.filter(u"Not in a login session logind knows"_s).size() == 1 &&
                   lines.filter(u"No screen saver answers"_s).size() == 1;
        },
        10'000))
        << qPrintable(lines.join(u'\n'));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(said.values.empty());
    EXPECT_TRUE(login.isActive());
}

} // namespace
