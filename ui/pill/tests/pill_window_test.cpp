// The pill's panel on two offscreen screens: where it is placed, the hit rectangle and input region of
// each state, and the hover calls it makes as the pointer (Qt's own, moved with QCursor) crosses the
// capsule. The real X11 stacking, focus and click-through are tested under Xvfb.
#include "PillMetrics.h"
#include "PillTestSupport.h"
#include "PillView.h"
#include "QtPillSurface.h"
#include "quorvel/pill/PillWindow.h"

#include <QCursor>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using S = PillState;

// The Qt surface, keeping the input regions it was given.
class RegionLog final : public QtPillSurface {
public:
    explicit RegionLog(std::vector<QRect>& regions) : regions_(regions) {}
    void setInputRegion(QWidget&, const QRect& region) override { regions_.push_back(region); }

private:
    std::vector<QRect>& regions_;
};

struct WindowRig {
    QStringList log;
    std::vector<TakeId> takes;
    ManualClock clock;
    LoggingLevel level{log};
    std::vector<QRect> regions;
    PillWindow window{std::make_unique<RegionLog>(regions)};
    PillController* pill;

    explicit WindowRig(QPoint pointer = {10, 10}) {
        QCursor::setPos(pointer);
        auto controller = std::make_unique<PillController>(&level, clock);
        controller->setEngine(loggingActions(log, takes));
        pill = controller.get();
        window.install(std::move(controller));
    }
    QWidget& panel() { return *window.panel(); }
    // The pointer at `at` in panel coordinates, as a mouse movement would report it.
    void pointAt(QPointF at) {
        QCursor::setPos(panel().mapToGlobal(at.toPoint()));
        window.updateInteractivity();
    }
    QRect region() const { return regions.empty() ? QRect(-1, -1, -1, -1) : regions.back(); }
};

TEST(PillWindow, PanelSitsAtTheBottomCentreOfTheScreenUnderThePointer) {
    struct Case {
        QPoint pointer;
        QPoint panel;
    };
    // Left screen 1280 × 800 at the origin, right screen 1024 × 768 beside it; 6 above the bottom.
    const Case cases[] = {{{300, 300}, {532, 736}}, {{2000, 100}, {1684, 704}}, {{9000, 9000}, {532, 736}}};
    for (const Case& c : cases) {
        WindowRig r(c.pointer);
        EXPECT_EQ(r.panel().size(), QSize(216, 58));
        EXPECT_EQ(r.panel().pos(), c.panel) << c.pointer.x() << "," << c.pointer.y();
    }
    // It moves only when placed again (before each show), not with the pointer.
    WindowRig r({300, 300});
    QCursor::setPos(2000, 100);
    r.window.updateInteractivity();
    EXPECT_EQ(r.panel().pos(), QPoint(532, 736));
    r.window.show();
    EXPECT_EQ(r.panel().pos(), QPoint(1684, 704));
    EXPECT_TRUE(r.window.isShown());
}

TEST(PillWindow, PanelNeverTakesTheFocus) {
    WindowRig r;
    const Qt::WindowFlags flags = r.panel().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(r.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(r.window.view()->geometry(), r.panel().rect());
}

TEST(PillWindow, HitRectangleAndInputRegionFollowTheState) {
    WindowRig r;
    r.window.show();
    const std::function<void(PillController&)> steps[] = {
        [](PillController& p) { p.startRecording(false); },
        [](PillController& p) { p.lockNow(); },
        [](PillController& p) { p.cancelRecording(); },
        [](PillController& p) { p.undoCancel(); },
        [](PillController& p) { p.applyStage(p.currentTake(), DictationStage::done); },
    };
    for (const auto& step : steps) {
        step(*r.pill);
        SCOPED_TRACE(PillStates::rawValue(r.pill->state()).toStdString());
        const QRect hit = PillMetrics::hitRect(r.pill->state()).toAlignedRect();
        EXPECT_EQ(r.region(), hit);
        EXPECT_EQ(r.window.pillScreenRect(), hit.translated(r.panel().pos()));
    }
    // Raised 6 in cancel.
    EXPECT_EQ(PillMetrics::hitRect(S::cancel).bottom(), PillMetrics::hitRect(S::rec).bottom() - 6);
}

TEST(PillWindow, PointerCrossingTheCapsuleIsHover) {
    WindowRig r;
    r.window.show();
    EXPECT_FALSE(r.window.isPolling());
    // Onto the resting capsule: the offer, and the pointer is watched while it is there.
    r.pointAt({108, 52});
    EXPECT_EQ(r.pill->state(), S::prompt);
    EXPECT_TRUE(r.window.isPolling());
    // Moving inside sends nothing more; leaving sends one exit, so the offer goes 200 ms after it.
    r.pointAt({60, 30});
    r.pointAt({150, 50});
    r.pointAt({108, 5});
    EXPECT_FALSE(r.window.isPolling());
    r.clock.advance(std::chrono::milliseconds(100));
    r.window.updateInteractivity();
    r.window.updateInteractivity();
    r.clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(r.pill->state(), S::micro);
    // The watch itself notices the pointer leaving when no crossing is reported.
    r.pointAt({108, 52});
    ASSERT_EQ(r.pill->state(), S::prompt);
    QCursor::setPos(r.panel().mapToGlobal(QPoint(108, -50)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.window.isPolling(); }, 30'000)) << "the watch saw it go";
    r.clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(r.pill->state(), S::micro);
}

TEST(PillWindow, CapsuleChangingUnderAStillPointerIsHoverToo) {
    WindowRig r;
    r.window.show();
    // Above the resting capsule, inside a recording one.
    r.pointAt({70, 30});
    EXPECT_FALSE(r.window.isPolling());
    r.pill->startRecording(false);
    EXPECT_TRUE(r.window.isPolling());
    r.pill->finishRecording();
    r.pill->applyStage(r.pill->currentTake(), DictationStage::done);
    r.clock.advance(PillController::pasteHold);
    EXPECT_EQ(r.pill->state(), S::micro);
    EXPECT_FALSE(r.window.isPolling());
}

TEST(PillWindow, HiddenRestingPillTakesNoPointer) {
    WindowRig r;
    r.pill->setRestHidden(true);
    r.window.show();
    EXPECT_EQ(r.region(), QRect());
    r.pointAt({108, 52});
    EXPECT_EQ(r.pill->state(), S::micro);
    EXPECT_FALSE(r.window.isPolling());
    // A take makes the capsule take the pointer again.
    r.pill->startRecording(false);
    EXPECT_EQ(r.region(), PillMetrics::hitRect(S::rec).toAlignedRect());
}

TEST(PillWindow, PanelOutOfSightSendsNoHover) {
    WindowRig r;
    r.window.show();
    r.window.hide();
    r.pointAt({108, 52});
    EXPECT_EQ(r.pill->state(), S::micro);
    EXPECT_FALSE(r.window.isPolling());
    // The controller still follows takes while the panel is hidden.
    r.pill->startRecording(false);
    EXPECT_EQ(r.pill->state(), S::rec);
}

TEST(PillWindow, NothingHappensBeforeInstall) {
    PillWindow window{std::make_unique<QtPillSurface>()};
    window.position();
    window.show();
    window.updateInteractivity();
    EXPECT_EQ(window.panel(), nullptr);
    EXPECT_EQ(window.pillScreenRect(), QRect());
    EXPECT_FALSE(window.isShown());
}

// The offscreen platform can answer as an X11 application without any X connection: the plain surface
// serves it (an X11 one on a null connection crashed the application's own pill).
TEST(PillWindow, DefaultSurfaceOffscreenIsThePlainOne) {
    auto surface = PillSurface::forPlatform();
    ASSERT_NE(surface, nullptr);
    EXPECT_FALSE(surface->passesClicksThrough());
    PillWindow window;
    window.install(std::make_unique<PillController>());
    window.show();
    EXPECT_TRUE(window.isShown());
    window.hide();
}

} // namespace
} // namespace quorvel::test
