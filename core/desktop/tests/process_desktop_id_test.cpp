#include "quorvel/core/desktop/ProcessDesktopID.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

struct UnitCase {
    const char* unit;
    const char* id; // nullptr: none
};

class AppUnitNames : public ::testing::TestWithParam<UnitCase> {};

// The names the desktops give the units they start applications in, and units that are no application.
TEST_P(AppUnitNames, GiveTheDesktopFileIDTheyCarry) {
    const UnitCase& row = GetParam();
    const std::optional<QString> id = ProcessDesktopID::ofUnit(QString::fromUtf8(row.unit));
    if (row.id == nullptr) {
        EXPECT_EQ(id, std::nullopt) << row.unit;
    } else {
        EXPECT_EQ(id, QString::fromUtf8(row.id)) << row.unit;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, AppUnitNames,
    ::testing::Values(
        // GNOME Shell: app-gnome-<id>-<pid>.scope
        UnitCase{"app-gnome-org.gnome.TextEditor-4242.scope", "org.gnome.TextEditor"},
        UnitCase{"app-gnome-xterm-977.scope", "xterm"},
        // KDE Plasma: app-<id>-<random>.scope and app-<id>@<random>.service
        UnitCase{"app-org.kde.kate-3f9c1a2b.scope", "org.kde.kate"},
        UnitCase{"app-org.kde.konsole@8a1b2c.service", "org.kde.konsole"},
        // systemd's autostart generator
        UnitCase{"app-org.gnome.Evolution\\x2dalarm\\x2dnotify@autostart.service",
                 "org.gnome.Evolution-alarm-notify"},
        // Flatpak
        UnitCase{"app-flatpak-org.mozilla.firefox-12345.scope", "org.mozilla.firefox"},
        // a service without a random part, with and without a launcher
        UnitCase{"app-gnome-org.gnome.Calculator.service", "org.gnome.Calculator"},
        UnitCase{"app-slack.service", "slack"},
        // an escaped dash in the id
        UnitCase{"app-gnome-google\\x2dchrome-5511.scope", "google-chrome"},
        // units that are no application's
        UnitCase{"session-2.scope", nullptr}, UnitCase{"init.scope", nullptr},
        UnitCase{"gnome-terminal-server.service", nullptr},
        UnitCase{"vte-spawn-0f3c2f7e-8c1e-4c35-a5f6-2c6d9e0b8a11.scope", nullptr},
        UnitCase{"dbus-:1.2-org.gnome.Nautilus@0.service", nullptr}, UnitCase{"app.slice", nullptr},
        UnitCase{"app-gnome-org.gnome.Weather.slice", nullptr}, UnitCase{"user@1000.service", nullptr},
        // not the documented naming: an unescaped dash in the id leaves the parts ambiguous, and a
        // launcher is a plain word, never a dotted id
        UnitCase{"app-gnome-google-chrome-5511.scope", nullptr},
        UnitCase{"app-org.foo-bar-1234.scope", nullptr},
        // broken escapes, an empty id or random part, an id that is no desktop-file id
        UnitCase{"app-gnome-bad\\x2-1.scope", nullptr}, UnitCase{"app-gnome-bad\\q2d-1.scope", nullptr},
        UnitCase{"app--1.scope", nullptr}, UnitCase{"app-gnome-xterm-.scope", nullptr},
        UnitCase{"app-gnome-a\\x2fb-1.scope", nullptr}, UnitCase{"app-gnome-a b-1.scope", nullptr},
        UnitCase{"app-.service", nullptr}, UnitCase{"", nullptr}));

// What systemd names a process's user unit: the first part below the user manager that is no slice,
// whatever groups the unit makes below itself.
TEST(ProcessDesktopIDTest, TheUnitIsTheUserUnitTheProcessRunsIn) {
    struct Case {
        QByteArray cgroups;
        QString unit;
        bool session;
    } cases[] = {
        // cgroup v2 alone
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-xterm-977.scope\n",
         u"app-gnome-xterm-977.scope"_s, false},
        // Konsole moves itself, and each tab's shell, into groups of its own below its unit
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-2211.scope/"
         "main.scope\n",
         u"app-org.kde.konsole-2211.scope"_s, false},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole-2211.scope/"
         "tab(3).scope\n",
         u"app-org.kde.konsole-2211.scope"_s, false},
        // hybrid: the unified line decides, the v1 controllers are passed over
        {"12:cpuset:/\n1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n"
         "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.kate-3f9c.scope\n",
         u"app-org.kde.kate-3f9c.scope"_s, false},
        // the graphical session's own processes
        {"0::/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@wayland.service\n",
         u"org.gnome.Shell@wayland.service"_s, true},
        {"0::/user.slice/user-1000.slice/user@1000.service/session.slice/plasma-plasmashell.service\n",
         u"plasma-plasmashell.service"_s, true},
        // outside the user's manager: a login session's scope (legacy: only name=systemd names it)
        {"5:memory:/\n1:name=systemd:/user.slice/user-1000.slice/session-2.scope\n0::/\n",
         u"session-2.scope"_s, false},
        // in a container or without systemd
        {"0::/\n", QString(), false},
        {"", QString(), false},
        {"garbage without colons\n", QString(), false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ProcessDesktopID::unitOfCgroups(row.cgroups), row.unit) << row.cgroups.toStdString();
        EXPECT_EQ(ProcessDesktopID::isSessionProcess(row.cgroups), row.session) << row.cgroups.toStdString();
    }
}

TEST(ProcessDesktopIDTest, TheLaunchVariableCountsOnlyForTheProcessThatWasLaunched) {
    const QByteArray launched = "HOME=/home/u\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome."
                                "TextEditor.desktop\0GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0LANG=C\0"_ba;
    EXPECT_EQ(ProcessDesktopID::ofLaunchEnvironment(launched, 4242), u"org.gnome.TextEditor"_s);
    // a program its shell started inherits the variable: it is not that application
    EXPECT_EQ(ProcessDesktopID::ofLaunchEnvironment(launched, 5000), std::nullopt);
    // without the process id it names no process
    EXPECT_EQ(ProcessDesktopID::ofLaunchEnvironment(
                  "GIO_LAUNCHED_DESKTOP_FILE=/home/u/.local/share/applications/kde4/kate.desktop\0"_ba, 1),
              std::nullopt);
    EXPECT_EQ(ProcessDesktopID::ofLaunchEnvironment("PATH=/usr/bin\0"_ba, 1), std::nullopt);
    EXPECT_EQ(ProcessDesktopID::ofLaunchEnvironment("GIO_LAUNCHED_DESKTOP_FILE=\0"_ba, 1), std::nullopt);
    // a name that merely ends in the variable's
    EXPECT_EQ(
        ProcessDesktopID::ofLaunchEnvironment("XGIO_LAUNCHED_DESKTOP_FILE=/a/applications/x.desktop\0"_ba, 1),
        std::nullopt);
}

// Which record names the program: the launch variable where it names this very process, else the unit.
TEST(ProcessDesktopIDTest, AProgramIsNamedByTheLaunchThatNamesItElseByItsUnit) {
    const QByteArray thunderbirdsUnit =
        "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-thunderbird-3000.scope\n";
    const QByteArray firefoxLaunched =
        "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/firefox-esr.desktop\0"
        "GIO_LAUNCHED_DESKTOP_FILE_PID=3100\0"_ba;
    struct Case {
        const char* name;
        std::optional<QByteArray> environment;
        qint64 pid;
        std::optional<QString> id;
    } cases[] = {
        // a link in the mail client opened the browser through GLib: in the mail client's unit
        {"launched by another application", firefoxLaunched, 3100, u"firefox-esr"_s},
        // a program the browser started itself inherits both
        {"a child of the launched one", firefoxLaunched, 3150, u"thunderbird"_s},
        {"started by the desktop", "HOME=/home/u\0"_ba, 3000, u"thunderbird"_s},
        // another user's process: its environment is not read
        {"environment not ours", std::nullopt, 3100, u"thunderbird"_s},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ProcessDesktopID::launchedAs(thunderbirdsUnit, row.environment, row.pid), row.id)
            << row.name;
    EXPECT_EQ(ProcessDesktopID::launchedAs("0::/\n", "PATH=/usr/bin\0"_ba, 1), std::nullopt);
}

TEST(ProcessDesktopIDTest, ADesktopFilesIDIsItsPathBelowApplications) {
    EXPECT_EQ(ProcessDesktopID::ofDesktopFilePath(u"/usr/share/applications/org.gnome.TextEditor.desktop"_s),
              u"org.gnome.TextEditor"_s);
    EXPECT_EQ(ProcessDesktopID::ofDesktopFilePath(u"/usr/share/applications/kde4/kate.desktop"_s),
              u"kde4-kate"_s);
    EXPECT_EQ(ProcessDesktopID::ofDesktopFilePath(
                  u"/var/lib/flatpak/exports/share/applications/org.mozilla.firefox.desktop"_s),
              u"org.mozilla.firefox"_s);
    EXPECT_EQ(ProcessDesktopID::ofDesktopFilePath(u"/opt/app/share/thing.desktop"_s), u"thing"_s);
}

} // namespace
