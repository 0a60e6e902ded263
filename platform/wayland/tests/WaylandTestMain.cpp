// main() of the Wayland backend's tests: each test process runs on a session bus of its own
// (dbus-run-session, which ends the bus with the process), where the tests start their fake portal,
// and with a QGuiApplication on the offscreen platform (the clipboard); tests that need a compositor
// start one of their own (support/WaylandSession.h).
#include "CoreTestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && !std::getenv("QV_WAYLAND_TEST_BUS")) {
        setenv("QV_WAYLAND_TEST_BUS", "1", 1);
        std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("dbus-run-session", args.data());
        std::perror("wayland tests: dbus-run-session");
        return 1;
    }
    const auto home = quorvel::test::prepareTestEnvironment();
    // Only a compositor a test starts itself, never the developer's own.
    unsetenv("WAYLAND_DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
