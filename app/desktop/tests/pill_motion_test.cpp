// The running application's pill follows the desktop's reduce-motion setting as it changes (the start-up's
// wiring on the real service container, its own X desktop and session bus): the desktop's settings portal,
// played on that bus, turns GNOME's animations switch and KDE Plasma's animation speed while the
// application runs, and the pill's next change eases over 0.16 s under either, and takes its full motion
// again once both allow it. Where no portal runs, GNOME's switch comes from gsettings until one starts.
// The pill's time is the kit's manual clock.
#include "FakeSessionServices.h"
#include "quorvel/app/AppDelegate.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/ReduceMotion.h"
#include "quorvel/pill/PillWindow.h"
#include "quorvel/road/SystemServices.h"

#include "WaitUntil.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::FakeSettingsPortal;
using test::waitUntil;

const std::pair gnomeAnimations{u"org.gnome.desktop.interface"_s, u"enable-animations"_s};
const std::pair kdeAnimationSpeed{u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s};

struct Entry {
    DictationStage stage;
    PillState state;
};
// The pill's entries that take no animation under full motion.
constexpr Entry instantEntries[] = {{DictationStage::transcribing, PillState::stt},
                                    {DictationStage::polishing, PillState::polish},
                                    {DictationStage::done, PillState::paste}};

// The launched application with its pill on the manual clock, at rest.
class RunningPill {
public:
    RunningPill() : delegate_(AppState::shared()) {
        AnimationClock::shared().setManual(true);
        delegate_.launch();
        pill_ = PillWindow::shared().controller();
    }

    bool ready() const { return pill_ && PillWindow::shared().panel() && pill_->state() == PillState::micro; }

    // The capsule's drawn width 0.08 s into each entry from rest that the coordinator's reports bring: under
    // reduce motion half-way through the 0.16 s ease-in-out from 48 to 100 (the curve is symmetric: 74),
    // at once under full motion (100). Each ends back at rest, settled.
    std::vector<double> widthsIntoEntries(const char* screenshot = nullptr) {
        std::vector<double> widths;
        for (const Entry& entry : instantEntries) {
            report(entry.stage);
            EXPECT_EQ(pill_->state(), entry.state);
            AnimationClock::shared().advance(0.08);
            widths.push_back(drawnWidth());
            if (screenshot && entry.state == PillState::stt) save(screenshot);
            report(DictationStage::failed);
            for (int frame = 0; frame < 120; ++frame)
                AnimationClock::shared().advance(1.0 / 60);
            EXPECT_EQ(pill_->state(), PillState::micro);
            EXPECT_NEAR(drawnWidth(), 48, 1);
        }
        return widths;
    }

private:
    // As the coordinator reports a stage of a take that is no longer on the pill.
    void report(DictationStage stage) { delegate_.services()->dictation().onStage(take_, stage); }

    // The width of what the pill's panel draws now: the capsule, its edges' smoothing included.
    static double drawnWidth() {
        const QImage image = PillWindow::shared().panel()->grab().toImage();
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return right < left ? 0 : (right - left + 1) / image.devicePixelRatio();
    }

    void save(const char* name) const {
        QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
        QWidget* panel = PillWindow::shared().panel();
        EXPECT_TRUE(panel->grab().save(QStringLiteral(QV_APP_SCREENSHOTS "/") + QString::fromLatin1(name)));
    }

    AppDelegate delegate_;
    PillController* pill_ = nullptr;
    TakeId take_ = 9000;
};

// Every width is `expected`, to within the smoothing of the capsule's edges; the widths otherwise.
testing::AssertionResult allAre(const std::vector<double>& widths, double expected) {
    QStringList shown;
    for (double width : widths)
        shown << QString::number(width);
    if (std::ranges::all_of(widths, [&](double width) { return std::abs(width - expected) <= 1; }))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "widths of stt, polish, paste: " << shown.join(u", "_s).toStdString();
}
// Half-way through the 0.16 s ease-in-out, or at once.
testing::AssertionResult eased(const std::vector<double>& widths) {
    return allAre(widths, 74);
}
testing::AssertionResult atOnce(const std::vector<double>& widths) {
    return allAre(widths, 100);
}

class PillMotionTest : public testing::TestWithParam<int> {};

TEST_P(PillMotionTest, ThePillFollowsGnomesSwitchAndKdesSpeedAsTheyChange) {
    // A GNOME desktop with animations off; it holds no KDE setting and refuses that key.
    FakeSettingsPortal portal(GetParam(), {{gnomeAnimations, false}});
    RunningPill app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
    EXPECT_TRUE(eased(app.widthsIntoEntries("pill-reduce-motion-writing.png")));

    portal.set(gnomeAnimations.first, gnomeAnimations.second, true);
    ASSERT_TRUE(waitUntil([] { return !ReduceMotion::isOn(); }));
    EXPECT_TRUE(atOnce(app.widthsIntoEntries()));

    // Plasma's animation speed slid to instant, then back.
    portal.set(kdeAnimationSpeed.first, kdeAnimationSpeed.second, 0.0);
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
    EXPECT_TRUE(eased(app.widthsIntoEntries()));

    portal.set(kdeAnimationSpeed.first, kdeAnimationSpeed.second, 1.0);
    ASSERT_TRUE(waitUntil([] { return !ReduceMotion::isOn(); }));
    EXPECT_TRUE(atOnce(app.widthsIntoEntries()));
}

INSTANTIATE_TEST_SUITE_P(PortalVersions, PillMotionTest, testing::Values(1, 2),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

TEST(PillMotionWithoutPortalTest, GsettingsAnswersUntilAPortalStarts) {
    // GNOME's switch off in the settings gsettings reads (a file under the test's private configuration).
    qputenv("GSETTINGS_BACKEND", "keyfile");
    ASSERT_EQ(QProcess::execute(u"gsettings"_s,
                                {u"set"_s, gnomeAnimations.first, gnomeAnimations.second, u"false"_s}),
              0);
    RunningPill app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
    EXPECT_TRUE(eased(app.widthsIntoEntries()));

    // A portal started later is asked, and its answer holds.
    FakeSettingsPortal portal(2, {{gnomeAnimations, true}, {kdeAnimationSpeed, 1.0}});
    ASSERT_TRUE(waitUntil([] { return !ReduceMotion::isOn(); }));
    EXPECT_TRUE(atOnce(app.widthsIntoEntries()));
}

} // namespace
} // namespace quorvel
