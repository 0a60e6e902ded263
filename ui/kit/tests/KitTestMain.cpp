// Kit tests run inside a QApplication on the offscreen platform, with the animation clock on manual
// time so that every test moves animations frame by frame itself, and full motion unless a test asks
// for less.
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/ReduceMotion.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quorvel::AnimationClock::shared().setManual(true);
    quorvel::ReduceMotion::setOverride(false);
    quorvel::Fonts::load();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
