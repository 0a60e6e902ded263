// main() of the pill's X11 tests: the test process gets an X desktop of its own (Xvfb and openbox, from
// scripts/testenv/x-session) unless it runs inside one already (QV_X_SESSION set), and a QApplication
// on it. Animations stay on manual time: what is tested is where the pointer and the focus go.
#include "CoreTestEnvironment.h"
#include "quorvel/kit/Animation.h"
#include "support/XSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    const bool listing = quorvel::test::listingTests(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    // Further options of the session (such as --no-wm) come from the test's environment.
    QStringList options{QStringLiteral("--no-atspi")};
    options += qEnvironmentVariable("QV_PILL_X_OPTIONS").split(u' ', Qt::SkipEmptyParts);
    quorvel::test::XSession session; // outlives the application, whose X connection must close first
    if (!session.joinOrStart(options)) {
        std::fprintf(stderr, "pill X11 tests: the X session did not start\n");
        return 1;
    }
    QApplication app(argc, argv);
    quorvel::AnimationClock::shared().setManual(true);
    return RUN_ALL_TESTS();
}
