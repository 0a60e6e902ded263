// The flow's view of the three permissions over the application's permissions monitor and a fake probe
// of the desktop.
#include "FakeKeyEventSource.h"
#include "ManualClock.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/onboarding/OnboardingPermissions.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

// Each test sets what the fake probe reports, builds a view over a monitor that lives as long as
// the fixture, and then drives it by advancing the manual clock or calling the view directly. No
// real time passes and no desktop is asked: a request only raises a counter, and so does a change
// notice. The tests compare those counters and the granted flags with the probe's current state.
class OnboardingPermissionsTest : public ::testing::Test {
protected:
    std::unique_ptr<OnboardingPermissions> make() {
        auto permissions = std::make_unique<OnboardingPermissions>(
            OnboardingPermissions::Desktop{monitor, probe, [this] { ++requests; }, u"Wayland"_s});
        // Connected after construction, so a notice sent from the constructor is not counted.
        QObject::connect(permissions.get(), &OnboardingPermissions::changed, [this] { ++notices; });
        return permissions;
    }
    // The order is microphone, accessibility, input monitoring, then all three together; the
    // expected vectors in the tests rely on it.
    std::vector<bool> granted(const OnboardingPermissions& p) {
        return {p.micGranted(), p.accessibilityGranted(), p.inputMonitoringGranted(), p.allGranted()};
    }

    test::ManualClock clock;
    test::FakePermissionProbe probe;
    // Declared after the probe and the clock it is built from, so they exist before it and outlive
    // it.
    PermissionsMonitor monitor{probe, clock};
    int requests = 0;
    int notices = 0;
};

TEST_F(OnboardingPermissionsTest, ANewViewShowsTheStateAtOnceAndCountsWhatIsMissing) {
    struct Case {
        std::set<Permission> missing;
        std::vector<bool> granted;
        int missingAtStart;
    };
    // With accessibility and input monitoring missing, only the microphone flag is true, the
    // combined flag is false and the count is 2.
    const Case cases[] = {
        {{}, {true, true, true, true}, 0},
        {{Permission::microphone}, {false, true, true, false}, 1},
        {{Permission::accessibility, Permission::inputMonitoring}, {true, false, false, false}, 2},
        {{Permission::microphone, Permission::accessibility, Permission::inputMonitoring},
         {false, false, false, false},
         3},
    };
    for (const Case& c : cases) {
        // Set before make(), because the view must show this state without polling or a refresh.
        probe.missing = c.missing;
        auto p = make();
        EXPECT_EQ(granted(*p), c.granted);
        EXPECT_EQ(p->missingAtStart(), c.missingAtStart);
        EXPECT_EQ(p->sessionName(), u"Wayland"_s);
    }
}

TEST_F(OnboardingPermissionsTest, FollowsTheMonitorOnlyWhilePolling) {
    probe.missing = {Permission::accessibility};
    auto p = make();
    probe.missing.clear();
    clock.advance(1s);
    EXPECT_FALSE(p->accessibilityGranted()) << "not polling: the last reading stands";

    p->startPolling();
    p->startPolling(); // a second call adds no second subscription
    EXPECT_TRUE(p->accessibilityGranted()) << "starting reads at once";
    // Drops the notices from starting, so the count below covers only the microphone change. A
    // doubled subscription would show up there as a second notice.
    notices = 0;
    probe.missing = {Permission::microphone};
    clock.advance(2s);
    EXPECT_FALSE(p->micGranted());
    EXPECT_EQ(notices, 1);

    p->stopPolling();
    p->stopPolling(); // harmless
    probe.missing.clear();
    clock.advance(1s);
    EXPECT_FALSE(p->micGranted());
    p->refresh(); // an explicit refresh still reads
    EXPECT_TRUE(p->micGranted());
}

TEST_F(OnboardingPermissionsTest, AsksOnlyWhereTheDesktopCanAndAlwaysReadsAfterwards) {
    probe.missing = {Permission::microphone, Permission::accessibility, Permission::inputMonitoring};
    probe.requestable = {Permission::accessibility};
    auto p = make();
    EXPECT_FALSE(p->canRequest(Permission::microphone));
    EXPECT_TRUE(p->canRequest(Permission::accessibility));
    EXPECT_FALSE(p->canRequest(Permission::inputMonitoring));

    notices = 0;
    // The request callback only counts, so the new state has to be in the probe before the call
    // for the reading that follows to find it.
    probe.missing = {Permission::microphone, Permission::inputMonitoring}; // the switch took effect
    p->request(Permission::accessibility);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(p->accessibilityGranted());
    EXPECT_EQ(notices, 1);
    // Nothing changed in the probe, yet the reading still sends a notice, taking the count from 1
    // to 2.
    p->request(Permission::inputMonitoring); // nothing to ask with: only a reading
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(p->instructions(Permission::inputMonitoring), u"inputMonitoring"_s);

    // The probe still lists accessibility as requestable, but an empty callback must make the
    // answer no.
    OnboardingPermissions withoutAsking({monitor, probe, {}, u"X11"_s});
    EXPECT_FALSE(withoutAsking.canRequest(Permission::accessibility)) << "no way to ask given";
}

} // namespace
