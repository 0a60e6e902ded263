// main() of the desktop backend's tests: each test process gets an X desktop of its own (Xvfb,
// openbox, a session bus with the accessibility bus on) unless it runs inside one already
// (QV_X_SESSION set), and a QGuiApplication on it.
#include "support/XSession.h"

#include "CoreTestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    const bool listing = quorvel::test::listingTests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    quorvel::test::XSession session; // outlives the application, whose X connection must close first
    if (!session.joinOrStart()) {
        std::fprintf(stderr, "desktop tests: the X session did not start\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
