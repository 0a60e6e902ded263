// main() of the application's tests on GNOME Shell: each test process gets a headless GNOME Shell of its
// own in its default mode (scripts/testenv/gnome-session; its bus becomes this process's session bus, so
// it is started before anything here uses one) and a sound server of its own with a virtual microphone,
// and private data and settings folders.
#include "CoreTestEnvironment.h"
#include "PulseTestSession.h"
#include "support/GnomeSession.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace quorvel::test {
// The session the tests run in.
GnomeSession* gnomeSession = nullptr;
} // namespace quorvel::test

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    const bool listing = quorvel::test::listingTests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) {
        QCoreApplication app(argc, argv);
        return RUN_ALL_TESTS();
    }
    quorvel::test::GnomeSession session;
    if (!session.start()) {
        std::fprintf(stderr, "application tests: GNOME Shell did not start\n");
        return 1;
    }
    quorvel::test::gnomeSession = &session;
    // The desktop the backend is chosen for; the test's own windows need none.
    qputenv("XDG_SESSION_TYPE", "wayland");
    quorvel::test::PulseTestSession sound;
    if (!sound.ok()) return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
