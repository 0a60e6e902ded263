// The application's pill panel for the X11 tests, with a controller whose timed transitions wait for
// the test, and an ordinary window that counts the presses it receives.
#pragma once

#include "ManualClock.h"
#include "PillMetrics.h"
#include "PillView.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/pill/PillWindow.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::test {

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

} // namespace quorvel::test
