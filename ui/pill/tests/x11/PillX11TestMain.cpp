// main() of the pill's X11 tests: the test process gets an X desktop of its own (Xvfb and openbox, from
// scripts/testenv/x-session) unless it runs inside one already (QV_X_SESSION set), and a QApplication
// on it. Animations stay on manual time: what is tested is where the pointer and the focus go.
#include "CoreTestEnvironment.h"
#include "quorvel/kit/Animation.h"
#include "support/XSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    quorvel::test::XSession session; // outlives the application, whose X connection must close first
    if (qEnvironmentVariableIsEmpty("QV_X_SESSION") && !session.start({QStringLiteral("--no-atspi")})) {
        std::fprintf(stderr, "pill X11 tests: the X session did not start\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    quorvel::AnimationClock::shared().setManual(true);
    return RUN_ALL_TESTS();
}
