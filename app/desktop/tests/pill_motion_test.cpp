// The running application's pill follows the desktop's reduce-motion setting (the start-up's wiring on
// the real service container, its own X desktop and session bus): the desktop's settings portal, played
// on that bus as GNOME's and KDE Plasma's answer and announce, asks for less motion as the application
// starts, and the pill's next change eases over 0.16 s; as the portal announces the desktop's changes
// while it runs (GNOME's animations switch; newer portals', Plasma's among them, standard reduced-motion
// preference), the pill takes its full motion again, then eases once more. Plasma's animation speed,
// whose changes its portal never announces, counts as the application starts. Where no portal runs,
// GNOME's switch comes from gsettings until one starts. The pill's time is the kit's manual clock.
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
#include <ostream>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::FakeSettingsPortal;
using test::waitUntil;

const std::pair gnomeAnimations{u"org.gnome.desktop.interface"_s, u"enable-animations"_s};
const std::pair kdeAnimationSpeed{u"org.kde.kdeglobals.KDE"_s, u"AnimationDurationFactor"_s};
const std::pair reducedMotion{u"org.freedesktop.appearance"_s, u"reduced-motion"_s};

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

// A desktop's settings portal, and what its settings panel changes there while the application runs.
struct Desktop {
    const char* name;
    int version;
    // Asking for less motion.
    FakeSettingsPortal::Settings atStart;
    // Allowing full motion again, then asking for less once more; nothing where the portal announces no
    // change of the desktop's setting.
    FakeSettingsPortal::Settings allowsMotion, reducesMotion;
};

const Desktop desktops[] = {
    // GNOME's portal holds neither Plasma's speed nor the standard key, and refuses them.
    {"GnomeVersion1", 1, {{gnomeAnimations, false}}, {{gnomeAnimations, true}}, {{gnomeAnimations, false}}},
    {"GnomeVersion2", 2, {{gnomeAnimations, false}}, {{gnomeAnimations, true}}, {{gnomeAnimations, false}}},
    // A GNOME portal that also answers the standard key, with no preference: GNOME's switch still counts.
    {"GnomeStandardKey",
     2,
     {{gnomeAnimations, false}, {reducedMotion, 0u}},
     {{gnomeAnimations, true}},
     {{gnomeAnimations, false}}},
    // Plasma's speed slid to instant (its portal hands it over as text), on portals without the standard
    // key.
    {"PlasmaVersion1", 1, {{kdeAnimationSpeed, u"0"_s}}, {}, {}},
    {"PlasmaVersion2", 2, {{kdeAnimationSpeed, u"0"_s}}, {}, {}},
    // A newer Plasma portal: the standard key follows the speed and is announced, the speed is not.
    {"PlasmaStandardKey",
     2,
     {{kdeAnimationSpeed, u"0"_s}, {reducedMotion, 1u}},
     {{kdeAnimationSpeed, u"1"_s}, {reducedMotion, 0u}},
     {{kdeAnimationSpeed, u"0"_s}, {reducedMotion, 1u}}},
};

// By name, in the tests' listing.
void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

class PillMotionTest : public testing::TestWithParam<Desktop> {};

TEST_P(PillMotionTest, ThePillFollowsWhatThePortalAnswersAndAnnounces) {
    const Desktop& desktop = GetParam();
    FakeSettingsPortal portal(desktop.version, desktop.atStart);
    RunningPill app;
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
    EXPECT_TRUE(eased(app.widthsIntoEntries("pill-reduce-motion-writing.png")));
    if (desktop.allowsMotion.isEmpty()) return;

    const auto change = [&](const FakeSettingsPortal::Settings& settings) {
        for (auto [setting, value] : settings.asKeyValueRange())
            portal.set(setting.first, setting.second, value);
    };
    change(desktop.allowsMotion);
    ASSERT_TRUE(waitUntil([] { return !ReduceMotion::isOn(); }));
    EXPECT_TRUE(atOnce(app.widthsIntoEntries()));

    change(desktop.reducesMotion);
    ASSERT_TRUE(waitUntil([] { return ReduceMotion::isOn(); }));
    EXPECT_TRUE(eased(app.widthsIntoEntries()));
}

INSTANTIATE_TEST_SUITE_P(Desktops, PillMotionTest, testing::ValuesIn(desktops),
                         [](const auto& info) { return std::string(info.param.name); });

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
