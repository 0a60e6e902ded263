// Kit tests run inside a QApplication on the offscreen platform, with the animation clock on manual
// time so that every test moves animations frame by frame itself.
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quorvel::AnimationClock::shared().setManual(true);
    quorvel::Fonts::load();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
