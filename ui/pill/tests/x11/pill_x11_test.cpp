// The pill's panel on a real X server with a window manager (Xvfb and openbox): it stays above the
// other windows on every desktop without taking the focus from the window being typed into, lets clicks
// outside the capsule through to the window below, turns the pointer's crossings of the capsule into
// hover, shows its controls' tooltips, and shows nothing but the pill with or without a compositing
// manager (xcompmgr, started and stopped while the pill shows).
#include "PanelRig.h"
#include "X11PillSurface.h"
#include "XDesktop.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>
#include <QToolTip>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace quorvel::test {
namespace {

using S = PillState;

TEST(PillOnX11, PanelNeverTakesTheFocusFromTheWindowBeingTypedInto) {
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-T"), QStringLiteral("qv-typing-here"), QStringLiteral("-geometry"),
                 QStringLiteral("100x30+200+300"), QStringLiteral("-e"), QStringLiteral("sleep"),
                 QStringLiteral("600")});
    ASSERT_TRUE(runUntil([] { return focusedWindowName() == QStringLiteral("qv-typing-here"); }, 30000));
    const QString typingWindow = activeWindow();

    PanelRig rig;
    rig.show();
    EXPECT_EQ(focusedWindowName(), QStringLiteral("qv-typing-here"));
    // Above everything, in no taskbar, on every desktop (openbox has no sticky state: it takes the
    // all-desktops number).
    const QString state = windowProperty(rig.window.panel()->winId(), "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(state.contains(QString::fromLatin1(s))) << s << " in " << state.toStdString();
    EXPECT_TRUE(windowProperty(rig.window.panel()->winId(), "_NET_WM_DESKTOP")
                    .endsWith(QStringLiteral("= 4294967295")));

    // Hovering and clicking "Dictate" works and leaves the focus where it was.
    movePointer(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::prompt; }));
    rig.settle();
    click(rig.controlCentre("dictate"));
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::lock; }));
    runFor(300);
    EXPECT_EQ(focusedWindowName(), QStringLiteral("qv-typing-here"));
    EXPECT_EQ(activeWindow(), typingWindow);

    xterm.kill();
    xterm.waitForFinished();
}

TEST(PillOnX11, ClicksOutsideTheCapsuleReachTheWindowBelow) {
    PanelRig rig;
    PressCounter below;
    below.setWindowTitle(QStringLiteral("qv-below"));
    below.setGeometry(rig.window.panel()->geometry().adjusted(-100, -100, 100, 100));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    runFor(200);
    rig.show();

    // Inside the panel's frame but away from the capsule: the window below gets the click.
    click(rig.at({10, 10}));
    EXPECT_TRUE(runUntil([&] { return below.presses == 1; }));
    click(rig.at({200, 50}));
    EXPECT_TRUE(runUntil([&] { return below.presses == 2; }));
    // On the capsule (the window below was raised by the clicks; the panel stays above it): the pill's.
    click(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::prompt; }));
    rig.settle();
    click(rig.controlCentre("dictate"));
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::lock; }));
    runFor(200);
    EXPECT_EQ(below.presses, 2);

    // Hidden at rest, the pill lets everything through, its spot included.
    rig.pill->reset();
    rig.pill->setRestHidden(true);
    click(rig.capsuleCentre());
    EXPECT_TRUE(runUntil([&] { return below.presses == 3; }));
    EXPECT_EQ(rig.pill->state(), S::micro);
}

TEST(PillOnX11, HoverShowsTheOfferAndLeavingReturnsToRestAfter200ms) {
    PanelRig rig;
    movePointer({20, 20});
    rig.show();
    EXPECT_EQ(rig.pill->state(), S::micro);
    movePointer(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::prompt; }));
    rig.settle();
    // Across the offer and out of it.
    movePointer(rig.at({40, 40}));
    movePointer(rig.at({108, 60 + 40}));
    ASSERT_TRUE(runUntil([&] { return !rig.window.isPolling(); }));
    runFor(100);
    rig.clock.advance(std::chrono::milliseconds(199));
    EXPECT_EQ(rig.pill->state(), S::prompt);
    rig.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.pill->state(), S::micro);

    // Back within the 200 ms: the offer stays.
    movePointer(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::prompt; }));
    rig.settle();
    movePointer(rig.at({108, 60 + 40}));
    ASSERT_TRUE(runUntil([&] { return !rig.window.isPolling(); }));
    rig.clock.advance(std::chrono::milliseconds(100));
    movePointer(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.window.isPolling(); }));
    rig.clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(rig.pill->state(), S::prompt);
}

// A plain window of one colour.
class Backdrop final : public QWidget {
public:
    explicit Backdrop(QColor colour) : colour_(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

// Whether the window has a bounding shape of its own (rather than its whole rectangle).
bool boundingShaped(const QWidget& window) {
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::unique_ptr<xcb_shape_query_extents_reply_t, decltype(&std::free)> extents(
        xcb_shape_query_extents_reply(
            connection, xcb_shape_query_extents(connection, xcb_window_t(window.winId())), nullptr),
        &std::free);
    return extents && extents->bounding_shaped;
}

bool near(QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) <= 6 && std::abs(qGreen(a) - b.green()) <= 6 &&
           std::abs(qBlue(a) - b.blue()) <= 6;
}

TEST(PillOnX11, OnlyThePillShowsWithOrWithoutACompositingManager) {
    const QColor behind(0x30, 0x80, 0xff);
    PanelRig rig;
    Backdrop below(behind);
    below.setGeometry(rig.window.panel()->geometry().adjusted(-60, -60, 60, 60));
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    runFor(200);
    rig.show();
    rig.pill->startRecording(false);
    rig.settle();
    auto& surface = dynamic_cast<X11PillSurface&>(rig.window.surface());
    ASSERT_FALSE(surface.hasCompositor());

    const QRect panel = rig.window.panel()->geometry();
    const QRectF capsule = PillMetrics::capsuleRect(S::rec);
    // The panel's four corners, and beside the capsule on either side: what lies behind the panel.
    const QPoint around[] = {rig.at({2, 2}),
                             rig.at({213, 2}),
                             rig.at({2, 55}),
                             rig.at({213, 55}),
                             rig.at({capsule.left() - 3, capsule.center().y()}),
                             rig.at({capsule.right() + 3, capsule.center().y()})};
    const auto showsOnlyThePill = [&](const QImage& shot) {
        bool clear = true;
        for (const QPoint& p : around)
            clear = clear && near(shot.pixel(p), behind);
        return clear && near(shot.pixel(rig.capsuleCentre()), Theme::card);
    };
    const auto aroundThePanel = [&](const QImage& shot) {
        return shot.copy(panel.adjusted(-20, -20, 20, 20));
    };

    QImage shot;
    EXPECT_TRUE(runUntil([&] { return showsOnlyThePill(shot = screen()); }, 30000));
    keepShot(aroundThePanel(shot), QStringLiteral("pill-x11-no-compositor"));
    EXPECT_TRUE(boundingShaped(*rig.window.panel()));

    // A compositing manager starts: it draws the transparent pixels as such, and the cut goes.
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    ASSERT_TRUE(runUntil([&] { return surface.hasCompositor(); }, 30000));
    EXPECT_FALSE(boundingShaped(*rig.window.panel()));
    EXPECT_TRUE(runUntil([&] { return showsOnlyThePill(shot = screen()); }, 30000));
    keepShot(aroundThePanel(shot), QStringLiteral("pill-x11-compositor"));

    // It stops: the cut is back before the corners could show black.
    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished());
    ASSERT_TRUE(runUntil([&] { return !surface.hasCompositor(); }, 30000));
    EXPECT_TRUE(boundingShaped(*rig.window.panel()));
    EXPECT_TRUE(runUntil([&] { return showsOnlyThePill(shot = screen()); }, 30000));
    keepShot(aroundThePanel(shot), QStringLiteral("pill-x11-compositor-stopped"));
}

TEST(PillOnX11, TheControlsShowTheirTooltips) {
    PanelRig rig;
    movePointer({20, 20});
    rig.show();
    movePointer(rig.capsuleCentre());
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::prompt; }));
    rig.settle();
    const auto tooltipSays = [](const QString& text) {
        return runUntil([&] { return QToolTip::isVisible() && QToolTip::text() == text; }, 30000);
    };
    movePointer(rig.controlCentre("hidePill"));
    EXPECT_TRUE(tooltipSays(QStringLiteral("Hide the pill. Turn it back on from the menu bar.")));
    keepShot(screen().copy(rig.window.panel()->geometry().adjusted(-200, -60, 200, 10)),
             QStringLiteral("pill-x11-tooltip"));

    click(rig.controlCentre("dictate"));
    ASSERT_TRUE(runUntil([&] { return rig.pill->state() == S::lock; }));
    rig.settle();
    movePointer(rig.controlCentre("stop"));
    EXPECT_TRUE(tooltipSays(QStringLiteral("Stop dictation")));
}

} // namespace
} // namespace quorvel::test
