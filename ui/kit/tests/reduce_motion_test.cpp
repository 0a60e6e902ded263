// Reduce motion follows what the desktop's settings portal, played on the test's private session bus,
// announces. Each test is a process of its own in which the kit is the first to take the portal's
// announcements, so nothing else has made their value type known to Qt's D-Bus by then.
#include "FakeSessionServices.h"
#include "WaitUntil.h"
#include "quorvel/kit/ReduceMotion.h"

#include <QDBusVariant>
#include <QMetaType>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::FakeSettingsPortal;
using test::waitUntil;

TEST(ReduceMotionTest, AChangeThePortalAnnouncesIsFollowedFromTheStart) {
    ASSERT_FALSE(QMetaType::fromName("QDBusVariant").isValid())
        << "registered before the kit starts following: this test no longer shows whether it registers it";
    const QString group = u"org.gnome.desktop.interface"_s, key = u"enable-animations"_s;
    FakeSettingsPortal portal(2, {{{group, key}, false}});
    ReduceMotion::follow();
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));

    portal.set(group, key, true);
    EXPECT_TRUE(waitUntil([] { return !ReduceMotion::isOn(); }));
    portal.set(group, key, false);
    EXPECT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
}

} // namespace
} // namespace quorvel
