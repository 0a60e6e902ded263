/*
 * Checks how often missing permissions are polled and when a change is published. A manual clock
 * and a fake probe replace real time and the system's answers, so a test changes the probe,
 * advances the clock and looks at the sets the fixture collected. Time passes only through
 * clock.advance, which makes the periods exact.
 */
#include "CoreTestSupport.h"
#include "FakeKeyEventSource.h"
#include "ManualClock.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quorvel;
using Set = PermissionsMonitor::PermissionSet;

namespace {

class PermissionsMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<PermissionsMonitor> create() {
        auto monitor = std::make_unique<PermissionsMonitor>(probe, clock);
        // Connected after construction, so published holds later changes and not the set found at
        // creation.
        QObject::connect(monitor.get(), &PermissionsMonitor::missingPermissionsChanged,
                         [this](const Set& set) { published.push_back(set); });
        return monitor;
    }
    // How long until a change of the probe's answer is published.
    std::chrono::milliseconds noticeTime(const Set& missing) {
        // Advances in steps of 10 ms until something is published, so the result is exact to one
        // step. If nothing arrives it gives up at 10 s, which is beyond the limits the tests set.
        const size_t before = published.size();
        probe.missing = missing;
        std::chrono::milliseconds waited{0};
        while (published.size() == before && waited < 10s) {
            clock.advance(10ms);
            waited += 10ms;
        }
        return waited;
    }

    // The monitors are locals of the tests, so the clock and probe they work with outlive them.
    test::ManualClock clock;
    test::FakePermissionProbe probe;
    std::vector<Set> published;
};

TEST_F(PermissionsMonitorTest, PollsSlowlyWhileAllIsGrantedAndQuicklyWhileSomethingIsMissing) {
    auto monitor = create();
    EXPECT_TRUE(monitor->missingPermissions().empty());
    EXPECT_EQ(monitor->pollPeriod(), 2000ms);

    const auto revoked = noticeTime({Permission::inputMonitoring});
    EXPECT_LE(revoked, 2000ms);
    // The lower bound proves that the slow period was in force: quick polling would have noticed
    // by 330 ms.
    EXPECT_GT(revoked, 330ms);
    EXPECT_EQ(monitor->missingPermissions(), Set{Permission::inputMonitoring});
    EXPECT_EQ(monitor->pollPeriod(), 330ms);

    EXPECT_LE(noticeTime({Permission::inputMonitoring, Permission::microphone}), 330ms);
    EXPECT_LE(noticeTime({}), 330ms);
    EXPECT_EQ(monitor->pollPeriod(), 2000ms);
    EXPECT_EQ(published,
              (std::vector<Set>{
                  {Permission::inputMonitoring}, {Permission::microphone, Permission::inputMonitoring}, {}}));
}

TEST_F(PermissionsMonitorTest, ASetMissingAtCreationPollsQuickly) {
    probe.missing = {Permission::microphone}; // never asked for counts as missing
    auto monitor = create();
    EXPECT_EQ(monitor->missingPermissions(), Set{Permission::microphone});
    EXPECT_LE(noticeTime({}), 330ms);
}

TEST_F(PermissionsMonitorTest, UnchangedSetsPublishNothingAndKeepTheTimer) {
    auto monitor = create();
    clock.advance(1500ms);
    const int queries = probe.queries;
    monitor->refresh(); // same set: the running timer stays, due 500 ms from now
    // One refresh asks the probe three times. The timer set at creation is still due at 2000 ms:
    // at 1999 ms the count is unchanged, and one millisecond later it has grown by three more.
    EXPECT_EQ(probe.queries, queries + 3);
    clock.advance(499ms);
    EXPECT_EQ(probe.queries, queries + 3);
    clock.advance(1ms);
    EXPECT_EQ(probe.queries, queries + 6);
    EXPECT_TRUE(published.empty());
    // A second pending timer would mean that refresh had started its own beside the running one.
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(PermissionsMonitorTest, BecomingActiveRefreshesAtOnce) {
    auto monitor = create();
    probe.missing = {Permission::accessibility};
    monitor->applicationBecameActive();
    // The clock has not moved, so the change can only come from the call itself.
    EXPECT_EQ(published, std::vector<Set>{{Permission::accessibility}});
}

TEST_F(PermissionsMonitorTest, SubscribersGetTheCurrentSetFirst) {
    probe.missing = {Permission::accessibility};
    auto monitor = create();
    QObject context;
    std::vector<Set> seen;
    monitor->subscribe(&context, [&](const Set& set) { seen.push_back(set); });
    // The callback has already run with the current set, before any change occurred.
    EXPECT_EQ(seen, std::vector<Set>{{Permission::accessibility}});
    noticeTime({});
    EXPECT_EQ(seen, (std::vector<Set>{{Permission::accessibility}, {}}));
}

} // namespace
