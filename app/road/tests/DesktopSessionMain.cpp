// main() of the application's tests: each test process gets an X desktop of its own (Xvfb, openbox, a
// session bus with the accessibility bus on, standing in for the system bus too) and a sound server of
// its own with a virtual microphone, both stopped when it ends, and private data and settings folders. A
// QApplication, so that the tests of the windowed application's wiring can build its widgets too.
#include "CoreTestEnvironment.h"
#include "PulseTestSession.h"
#include "support/XSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    const bool listing = quorvel::test::listingTests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }

    quorvel::test::XSession desktop; // outlives the application, whose X connection must close first
    if (!desktop.start()) {
        std::fprintf(stderr, "application tests: the X session did not start\n");
        return 1;
    }
    // The system bus is the desktop's session bus too: a test plays logind there, and none reaches the
    // machine's own. (Before anything connects: the D-Bus library reads the buses' addresses once.)
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    quorvel::test::PulseTestSession sound;
    if (!sound.ok()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
