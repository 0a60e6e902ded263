// The pill's panel on a real X server with a window manager (Xvfb and openbox): it stays above the
// other windows on every desktop without taking the focus from the window being typed into, lets clicks
// outside the capsule through to the window below, and turns the pointer's crossings of the capsule
// into hover.
#include "ManualClock.h"
#include "XDesktop.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/pill/PillMetrics.h"
#include "quorvel/pill/PillView.h"
#include "quorvel/pill/PillWindow.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

using S = PillState;

// A level source for a pill without a microphone.
class QuietLevel final : public AudioLevelProvider {
public:
    float level() const override { return 0; }
    void start() override {}
    void stop() override {}
};

// The application's panel with a controller whose timed transitions wait for the test.
struct PanelRig {
    QuietLevel level;
    ManualClock clock;
    PillWindow window;
    PillController* pill;

    PanelRig() {
        auto controller = std::make_unique<PillController>(&level, clock);
        pill = controller.get();
        window.install(std::move(controller));
    }
    ~PanelRig() { window.hide(); }

    void show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.panel()));
        runFor(200); // the window manager maps and stacks it
    }
    // A point of the panel, in global coordinates.
    QPoint at(QPointF local) const { return window.panel()->mapToGlobal(local.toPoint()); }
    QPoint capsuleCentre() const { return at(PillMetrics::capsuleRect(pill->state()).center()); }
    QPoint controlCentre(const char* name) const {
        QWidget* content = window.view()->content();
        QWidget* control = content ? content->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
        return control ? control->mapToGlobal(control->rect().center()) : QPoint(-1, -1);
    }
    // Lets the view's animations finish, so its controls are where they end up.
    void settle() {
        AnimationClock::shared().advance(2);
        QApplication::processEvents();
    }
};

// An ordinary window that counts the presses it receives.
class PressCounter final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(PillOnX11, PanelNeverTakesTheFocusFromTheWindowBeingTypedInto) {
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-T"), QStringLiteral("qv-typing-here"), QStringLiteral("-geometry"),
                 QStringLiteral("100x30+200+300"), QStringLiteral("-e"), QStringLiteral("sleep"),
                 QStringLiteral("600")});
    ASSERT_TRUE(runUntil([] { return focusedWindowName() == QStringLiteral("qv-typing-here"); }, 15000));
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

} // namespace
} // namespace quorvel::test
