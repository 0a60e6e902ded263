// Shell tests run inside a QApplication on the offscreen platform (unless a test's environment names
// another), with the animation clock on manual time, full motion unless a test asks for less, and
// private XDG folders.
#include "CoreTestEnvironment.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/ReduceMotion.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const auto home = quorvel::test::prepareTestEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quorvel::AnimationClock::shared().setManual(true);
    quorvel::ReduceMotion::setOverride(false);
    quorvel::Fonts::load();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
