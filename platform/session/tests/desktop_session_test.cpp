// The choice of the session's backend: the setting forces one, else the session's own variables.
#include "quorvel/platform/session/DesktopSession.h"

#include <gtest/gtest.h>

using namespace quorvel::session;

namespace {

// One row of the table. A null variable is left out of the environment altogether, while the
// setting is always given as text.
struct SessionCase {
    const char* setting;
    const char* sessionType; // nullptr: unset
    const char* waylandDisplay;
    DesktopSession expected;
};

// Rows with "automatic", an empty or an unknown setting check the session's variables; the "x11"
// and " Wayland " rows contradict the session type, so they pass only if the setting wins. The
// "Wayland" session type checks that case is ignored there too.
TEST(DesktopBackendsTest, TheSettingForcesOneElseTheSessionDecides) {
    const SessionCase cases[] = {
        {"automatic", "wayland", nullptr, DesktopSession::wayland},
        {"automatic", "x11", "wayland-0", DesktopSession::x11}, // XWayland-only tools set both
        {"automatic", nullptr, "wayland-0", DesktopSession::wayland},
        {"automatic", "tty", nullptr, DesktopSession::x11},
        {"automatic", nullptr, nullptr, DesktopSession::x11},
        {"", "Wayland", nullptr, DesktopSession::wayland},
        {"x11", "wayland", "wayland-0", DesktopSession::x11},
        {" Wayland ", "x11", nullptr, DesktopSession::wayland},
        {"mir", "wayland", nullptr, DesktopSession::wayland}, // unknown: automatic
    };
    for (const SessionCase& c : cases) {
        // Starts empty and is passed explicitly, so the variables of the session running the tests
        // cannot change a result.
        QProcessEnvironment environment;
        if (c.sessionType)
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromUtf8(c.sessionType));
        if (c.waylandDisplay)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(c.waylandDisplay));
        // The streamed text identifies the failing row by its three inputs, with "-" for an unset
        // variable.
        EXPECT_EQ(chooseDesktopSession(QString::fromUtf8(c.setting), environment), c.expected)
            << c.setting << " / " << (c.sessionType ? c.sessionType : "-") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

} // namespace
