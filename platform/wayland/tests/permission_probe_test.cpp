// What the permissions step tells a user of a Wayland session to do for each permission.
#include "WaylandPermissionProbe.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using quorvel::wayland::WaylandPermissionProbe;

namespace {

// Joining the "input" group is offered for the push-to-talk key with or without the desktop's
// shortcuts portal; either way the user reads what the group can do before running the command.
TEST(WaylandPermissionProbeTest, TheInputGroupIsOfferedWithWhatItsMembersCanRead) {
    for (const bool portal : {true, false}) {
        const WaylandPermissionProbe probe({.inputOffered = [portal] { return portal; }});
        const QString steps = probe.instructions(Permission::inputMonitoring);
        EXPECT_TRUE(steps.contains(u"sudo usermod -aG input $USER"_s)) << steps.toStdString();
        EXPECT_TRUE(steps.contains(u"Members of \"input\" can read every keystroke of the machine"_s))
            << steps.toStdString();
    }
}

} // namespace
