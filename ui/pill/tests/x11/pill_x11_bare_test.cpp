// The pill's panel on an X server without a window manager (its session runs with --no-wm): nobody
// keeps the panel above the others or away from the focus, so it bypasses the manager, and its input
// region still lets clicks outside the capsule through.
#include "PanelRig.h"
#include "XDesktop.h"

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

TEST(PillOnBareX11, PanelBypassesTheMissingManagerAndLetsClicksThrough) {
    PanelRig rig;
    PressCounter below;
    below.setGeometry(rig.window.panel()->geometry().adjusted(-100, -100, 100, 100));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    rig.show();
    EXPECT_TRUE(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(rig.window.panel()->winId())})
            .contains(QStringLiteral("Override Redirect State: yes")));

    click(rig.at({10, 10}));
    EXPECT_TRUE(runUntil([&] { return below.presses == 1; }));
    click(rig.capsuleCentre());
    EXPECT_TRUE(runUntil([&] { return rig.pill->state() == PillState::prompt; }));
    EXPECT_EQ(below.presses, 1);
}

} // namespace
} // namespace quorvel::test
