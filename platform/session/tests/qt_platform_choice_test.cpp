// Qt's platform for the windows, from the session's variables and what the computer offers: never a
// platform that cannot open, XWayland only where the compositor lacks the layer shell or Wayland cannot
// serve, and the user's QT_QPA_PLATFORM kept unless it names one that cannot open here.
#include "quorvel/platform/session/QtPlatformChoice.h"

#include <gtest/gtest.h>

using namespace quorvel::session;

namespace {

// One bit per fact, so a row can say what is missing by taking it away: everything is 31, and
// everything & ~layerShell is 23.
enum Offer : unsigned {
    waylandPlugin = 1,
    xcbPlugin = 2,
    compositor = 4,
    layerShell = 8,
    xServer = 16,
    everything = waylandPlugin | xcbPlugin | compositor | layerShell | xServer,
};

// One session and computer with the choice expected for it. The text in `what` labels the row in
// failure messages.
struct ChoiceCase {
    const char* what;
    const char* sessionType; // nullptr: unset
    const char* waylandDisplay;
    const char* qpa;
    unsigned offer;
    const char* platform; // "": none, with an error naming `missing`
    // Whether a note is expected, which is when the choice departs from the session's plain case.
    bool noted;
    const char* missing;
};

// Runs chooseQtPlatform on made-up offers, so no compositor, X server or plugin is needed. The
// GNOME row, for example, has a Wayland session, no layer shell and a working X server: the choice
// is "xcb" with a note. Without the X server bit, the next row expects "wayland", again with a
// note.
TEST(QtPlatformChoiceTest, TheSessionsOwnPlatformWhereItOpensAndAReasonWhereNot) {
    const ChoiceCase cases[] = {
        {"wlroots with layer shell", "wayland", "wayland-1", nullptr, everything, "wayland", false, ""},
        {"GNOME: no layer shell, XWayland", "wayland", "wayland-0", nullptr, everything & ~layerShell, "xcb",
         true, ""},
        {"no layer shell, no XWayland", "wayland", "wayland-0", nullptr, everything & ~layerShell & ~xServer,
         "wayland", true, ""},
        {"Wayland plugin missing, XWayland", "wayland", "wayland-0", nullptr, everything & ~waylandPlugin,
         "xcb", true, ""},
        {"Wayland plugin missing, no XWayland", "wayland", "wayland-0", nullptr,
         everything & ~waylandPlugin & ~xServer, "", false, "qt6-wayland"},
        {"compositor gone, no X", "wayland", "wayland-9", nullptr, waylandPlugin | xcbPlugin, "", false,
         "cannot be reached"},
        {"X11 session", "x11", nullptr, nullptr, everything & ~compositor, "xcb", false, ""},
        {"X11 session whose X server is gone", "x11", nullptr, nullptr, waylandPlugin | xcbPlugin, "", false,
         "X display"},
        {"only WAYLAND_DISPLAY set", nullptr, "wayland-1", nullptr, everything, "wayland", false, ""},
        {"no session variables, no X", nullptr, nullptr, nullptr, everything & ~xServer, "", false,
         "X display"},
        {"the user's offscreen", "wayland", "wayland-0", "offscreen", 0, "offscreen", false, ""},
        {"the user's xcb, opens", "wayland", "wayland-0", "xcb", everything, "xcb", false, ""},
        {"the user's wayland without plugin", "wayland", "wayland-0", "wayland", everything & ~waylandPlugin,
         "", false, "qt6-wayland"},
        {"the user's xcb without X", "x11", nullptr, "xcb", everything & ~xServer, "", false, "X display"},
        {"the user's list: Qt judges", "wayland", "wayland-0", "wayland;xcb", 0, "wayland;xcb", false, ""},
    };
    for (const ChoiceCase& c : cases) {
        // Built from nothing for each row, so neither the previous row nor the real session leaks
        // in.
        QProcessEnvironment environment;
        if (c.sessionType)
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromUtf8(c.sessionType));
        if (c.waylandDisplay)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromUtf8(c.waylandDisplay));
        // A null qpa leaves the variable unset, which sends the row through the session's own
        // choice instead of the user's.
        if (c.qpa) environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromUtf8(c.qpa));
        DisplayOffer offer;
        offer.waylandPlugin = c.offer & waylandPlugin;
        offer.xcbPlugin = c.offer & xcbPlugin;
        offer.waylandReachable = c.offer & compositor;
        // The layer shell counts only with a compositor to report it: everything & ~compositor
        // still carries the layerShell bit, yet the offer says false.
        offer.layerShell = (c.offer & compositor) && (c.offer & layerShell);
        // The row with the compositor gone looks for "cannot be reached" in the error, so this
        // wording and that row must change together.
        if (!offer.waylandReachable)
            offer.waylandWhy = QStringLiteral("the Wayland display %1 cannot be reached")
                                   .arg(QString::fromUtf8(c.waylandDisplay ? c.waylandDisplay : "wayland-0"));
        offer.xReachable = c.offer & xServer;
        // Three rows look for "X display" in the error, and it comes from this text, passed
        // through by chooseQtPlatform.
        if (!offer.xReachable) offer.xWhy = QStringLiteral("no X display is set (DISPLAY)");

        const QtPlatformChoice choice = chooseQtPlatform(environment, offer);
        EXPECT_EQ(choice.platform, QString::fromUtf8(c.platform)) << c.what;
        // Only the presence of a note is checked, so its wording can change freely; the note
        // itself is printed on failure.
        EXPECT_EQ(!choice.note.isEmpty(), c.noted) << c.what << ": " << choice.note.toStdString();
        if (*c.platform == '\0') {
            // Where both display systems fail, the error joins both reasons, and the row names
            // just one of them.
            EXPECT_TRUE(choice.error.contains(QString::fromUtf8(c.missing)))
                << c.what << ": " << choice.error.toStdString();
            // Holds the common opening of the error in place for every row without a platform.
            EXPECT_TRUE(choice.error.startsWith(QStringLiteral("no display Qt can open"))) << c.what;
        } else {
            // A usable platform must come without an error, even when a note tells of a problem
            // with the other display system.
            EXPECT_TRUE(choice.error.isEmpty()) << c.what;
        }
    }
}

} // namespace
