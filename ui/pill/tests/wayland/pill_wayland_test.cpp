// The pill on a real compositor's overlay layer: sway on its headless backend (pixman renderer), one
// private session per test process (scripts/testenv/wayland-session). Qt itself stays offscreen: the
// overlay speaks to the compositor on its own connection, as it does when Qt runs through XWayland.
// What the compositor shows is read back with grim and compared with the panel rendered here.
#include "PillControls.h"
#include "PillMetrics.h"
#include "PillTestSupport.h"
#include "PillView.h"
#include "VirtualPointer.h"
#include "WaylandPillSurface.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/pill/PillWindow.h"
#include "support/WaylandSession.h"
#include "support/WestonSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// How long a wait for the compositor may take before the test gives up; it only ends a hang.
constexpr int deadlineMs = 30'000;

using S = PillState;

// What the compositor shows on the output `name` (all of them when empty), in its pixels.
QImage screenshot(const QString& name = {}) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    QStringList arguments;
    if (!name.isEmpty()) arguments << QStringLiteral("-o") << name;
    QProcess grim;
    grim.setProcessChannelMode(QProcess::ForwardedChannels);
    grim.start(QStringLiteral("grim"), arguments << file);
    if (!grim.waitForFinished(10000) || grim.exitCode() != 0) return {};
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

// A reply of swaymsg -t TYPE, parsed.
QJsonDocument sway(const char* type) {
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  {QStringLiteral("-r"), QStringLiteral("-t"), QString::fromLatin1(type)});
    swaymsg.waitForFinished(10000);
    return QJsonDocument::fromJson(swaymsg.readAllStandardOutput());
}

// The largest difference of any channel between two images of one size (255 when the sizes differ).
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

struct WaylandRig {
    WaylandSession session;
    QStringList log;
    std::vector<TakeId> takes;
    ManualClock clock;
    LoggingLevel level{log};
    std::unique_ptr<PillWindow> window;
    WaylandPillSurface* surface = nullptr;
    PillController* pill = nullptr;

    bool start(const QStringList& options) {
        if (!session.start(options)) return false;
        auto made = WaylandPillSurface::connect();
        if (!made) return false;
        surface = made.get();
        window = std::make_unique<PillWindow>(std::move(made));
        auto controller = std::make_unique<PillController>(&level, clock);
        controller->setEngine(loggingActions(log, takes));
        pill = controller.get();
        window->install(std::move(controller));
        return true;
    }
    wayland::LayerOverlay& overlay() { return surface->overlay(); }
    // Lets the view's motions run to their end and the overlay commit what they left (a view with
    // nothing left to move commits nothing: what the test looks at next is waited for on its own).
    void settle() {
        AnimationClock::shared().advance(3);
        const int before = overlay().framesCommitted();
        (void)QTest::qWaitFor([&] { return overlay().framesCommitted() > before; }, 2000);
    }
    // The panel as this process paints it, at `scale`, over the compositor's background `under`.
    QImage expected(int scale, QColor under) {
        QImage panel(PillMetrics::panelSize.toSize() * scale, QImage::Format_ARGB32_Premultiplied);
        panel.setDevicePixelRatio(scale);
        panel.fill(Qt::transparent);
        {
            QPainter p(&panel);
            window->panel()->render(&p, {}, {}, QWidget::DrawChildren);
        }
        panel.setDevicePixelRatio(1); // pixel for pixel below
        QImage result(panel.size(), QImage::Format_ARGB32);
        result.fill(under);
        QPainter p(&result);
        p.drawImage(0, 0, panel);
        return result;
    }
};

// Where the panel lands on an output of `logical` size: bottom centre, 6 above the bottom edge.
QRect panelOnOutput(QSize logical) {
    const QSize panel = PillMetrics::panelSize.toSize();
    return {logical.width() / 2 - panel.width() / 2,
            logical.height() - int(PillMetrics::bottomInset) - panel.height(), panel.width(), panel.height()};
}

TEST(PillOnWayland, ShowsThePanelsPixelsAtTheBottomCentreAtTheOutputsScale) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        WaylandRig rig;
        ASSERT_TRUE(rig.start({QStringLiteral("--scale"), QString::number(scale)}));
        const QImage before = screenshot();
        ASSERT_FALSE(before.isNull()) << "grim failed";
        const QColor background = before.pixelColor(0, 0);

        rig.window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.overlay().isMapped(); }, deadlineMs));
        for (const S state : {S::micro, S::rec, S::cancel}) {
            SCOPED_TRACE(PillStates::rawValue(state).toStdString());
            rig.pill->reset();
            PillRig::enterInto(*rig.pill, state);
            rig.settle();
            EXPECT_EQ(rig.overlay().scale(), scale);
            EXPECT_EQ(rig.overlay().outputName(), QStringLiteral("HEADLESS-1"));

            const QRect logical = panelOnOutput(before.size() / scale);
            const QRect pixels(logical.topLeft() * scale, logical.size() * scale);
            const QImage want = rig.expected(scale, background);
            int difference = 255;
            QImage shot;
            // The compositor shows a commit on its next frame.
            (void)QTest::qWaitFor(
                [&] {
                    shot = screenshot();
                    difference = largestDifference(shot.copy(pixels), want);
                    return difference <= 3;
                },
                deadlineMs);
            EXPECT_LE(difference, 3);
            // Nothing else of the output changed: the panel is where it should be and nowhere else.
            QImage rest = shot;
            QPainter(&rest).fillRect(pixels, background);
            EXPECT_EQ(largestDifference(rest, before), 0);
            if (HasFailure()) {
                shot.save(
                    QStringLiteral("pill-wayland-%1-%2.png").arg(scale).arg(PillStates::rawValue(state)));
                want.save(QStringLiteral("pill-wayland-%1-%2-want.png")
                              .arg(scale)
                              .arg(PillStates::rawValue(state)));
                return;
            }
        }
        rig.window->hide();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return largestDifference(screenshot(), before) == 0; }, deadlineMs));
    }
}

TEST(PillOnWayland, EachShowGoesToTheOutputTheUserIsOnAtItsScale) {
    WaylandRig rig;
    // HEADLESS-1 at scale 2, HEADLESS-2 at 1.
    ASSERT_TRUE(rig.start(
        {QStringLiteral("--outputs"), QStringLiteral("2"), QStringLiteral("--scale"), QStringLiteral("2")}));
    struct Case {
        const char* output;
        int scale;
    };
    for (const Case c : {Case{"HEADLESS-2", 1}, Case{"HEADLESS-1", 2}, Case{"HEADLESS-2", 1}}) {
        const QString output = QString::fromLatin1(c.output);
        SCOPED_TRACE(c.output);
        ASSERT_TRUE(rig.session.command(QStringLiteral("focus output ") + output));
        const QImage before = screenshot(output);
        rig.window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.overlay().outputName() == output; }, deadlineMs))
            << rig.overlay().outputName().toStdString();
        rig.settle();
        EXPECT_EQ(rig.overlay().scale(), c.scale);
        // Drawn there, at the bottom centre, at that output's scale.
        const QRect logical = panelOnOutput(before.size() / c.scale);
        const QRect pixels(logical.topLeft() * c.scale, logical.size() * c.scale);
        const QImage want = rig.expected(c.scale, before.pixelColor(0, 0));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return largestDifference(screenshot(output).copy(pixels), want) <= 3; }, deadlineMs));
        rig.window->hide();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return largestDifference(screenshot(output), before) == 0; }, deadlineMs));
    }
}

TEST(PillOnWayland, TheSurfaceFollowsTheSessionAndStandsAsideWithoutTheLayerShell) {
    const auto onOverlay = [](bool waylandSession) {
        return dynamic_cast<WaylandPillSurface*>(PillSurface::forSession(waylandSession).get()) != nullptr;
    };
    WaylandSession sway;
    ASSERT_TRUE(sway.start());
    EXPECT_TRUE(onOverlay(true));
    EXPECT_FALSE(onOverlay(false)) << "an X11 session keeps the X11 window";
    // GNOME's compositor has no layer shell either: the window of its own serves there.
    WestonSession weston;
    const QString socket = weston.start();
    ASSERT_FALSE(socket.isEmpty()) << "weston did not start";
    qputenv("WAYLAND_DISPLAY", socket.toUtf8());
    EXPECT_FALSE(onOverlay(true));
}

TEST(PillOnWayland, ACompositorThatGoesAwayLeavesThePillUsable) {
    WaylandRig rig;
    ASSERT_TRUE(rig.start({}));
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.overlay().isMapped(); }, deadlineMs));
    bool lost = false;
    QObject::connect(&rig.overlay(), &wayland::LayerOverlay::lost, [&] { lost = true; });
    rig.session.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost; }, deadlineMs));
    // Nothing to draw on any more, and nothing breaks: the take goes on, the window hides and shows.
    PillRig::enterInto(*rig.pill, S::rec);
    rig.window->updateInteractivity();
    rig.window->hide();
    rig.window->show();
    EXPECT_EQ(rig.pill->state(), S::rec);
    EXPECT_FALSE(rig.surface->pointer());
}

// Whether sway's focused window is the one with `appId`.
bool focused(const QString& appId) {
    std::vector<QJsonObject> nodes{sway("get_tree").object()};
    while (!nodes.empty()) {
        const QJsonObject node = nodes.back();
        nodes.pop_back();
        if (node.value(QStringLiteral("focused")).toBool())
            return node.value(QStringLiteral("app_id")).toString() == appId;
        for (const char* children : {"nodes", "floating_nodes"})
            for (const QJsonValue child : node.value(QLatin1StringView(children)).toArray())
                nodes.push_back(child.toObject());
    }
    return false;
}

// Types `text` and Return on a virtual keyboard; the focused window gets it. (A new keyboard's first
// keys can arrive before the window has taken its keymap: the keys wait a moment.)
bool type(const QString& text) {
    QProcess wtype;
    wtype.setProcessChannelMode(QProcess::ForwardedChannels);
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"), text,
                                          QStringLiteral("-k"), QStringLiteral("Return")});
    return wtype.waitForFinished(10000) && wtype.exitCode() == 0;
}

QString contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(PillOnWayland, TheFocusedWindowKeepsTheKeyboardWhileThePillShows) {
    WaylandRig rig;
    ASSERT_TRUE(rig.start({}));
    // A terminal writing down every line it is typed.
    QTemporaryDir dir;
    const QString typed = dir.filePath(QStringLiteral("typed.txt"));
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    terminal.start(QStringLiteral("foot"),
                   {QStringLiteral("--app-id=typist"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty -echo; cat > \"$0\""), typed});
    ASSERT_TRUE(QTest::qWaitFor([] { return focused(QStringLiteral("typist")); }, deadlineMs))
        << "foot did not start";
    // Until the terminal reads its keyboard, keys typed are lost: type until a line arrives.
    QDeadlineTimer typing(deadlineMs);
    while (contents(typed).isEmpty() && !typing.hasExpired()) {
        ASSERT_TRUE(type(QStringLiteral("one")));
        (void)QTest::qWaitFor([&] { return !contents(typed).isEmpty(); }, 1000);
    }
    const QString before = contents(typed);
    ASSERT_TRUE(before.endsWith(QStringLiteral("one\n"))) << before.toStdString();

    rig.window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.overlay().isMapped(); }, deadlineMs));
    for (const S state : {S::rec, S::cancel}) {
        rig.pill->reset();
        PillRig::enterInto(*rig.pill, state);
        rig.settle();
    }
    EXPECT_TRUE(focused(QStringLiteral("typist")));
    ASSERT_TRUE(type(QStringLiteral("two")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return contents(typed) == before + QStringLiteral("two\n"); }, deadlineMs))
        << contents(typed).toStdString();

    terminal.terminate();
    if (!terminal.waitForFinished(5000)) terminal.kill();
}

TEST(PillOnWayland, ThePointerCountsOnlyOverTheCapsuleWhereHoverAndClicksWork) {
    WaylandRig rig;
    ASSERT_TRUE(rig.start({}));
    const QSize output = screenshot().size();
    VirtualPointer mouse;
    ASSERT_TRUE(mouse.connect()) << "the compositor has no virtual pointer";
    rig.window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.overlay().isMapped(); }, deadlineMs));
    rig.settle();
    const QRect panel = panelOnOutput(output);
    const auto overPanel = [&](QPointF at) {
        mouse.moveTo(panel.topLeft() + at.toPoint(), output);
        QTest::qWait(100);
    };

    // The panel's clear corners belong to what is under them: the overlay hears nothing there.
    overPanel({4, 4});
    overPanel({8, 30});
    EXPECT_FALSE(rig.overlay().pointer());
    EXPECT_EQ(rig.pill->state(), S::micro);

    // Over the resting capsule: the hover offer; leaving it, back to rest 200 ms later; and again.
    overPanel(PillMetrics::capsuleRect(S::micro).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.pill->state() == S::prompt; }, deadlineMs));
    rig.settle();
    overPanel({4, 4});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.overlay().pointer(); }, deadlineMs));
    EXPECT_EQ(rig.pill->state(), S::prompt);
    rig.clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(rig.pill->state(), S::micro);
    rig.settle();
    overPanel(PillMetrics::capsuleRect(S::micro).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.pill->state() == S::prompt; }, deadlineMs));
    ASSERT_TRUE(rig.overlay().pointer());
    rig.settle();

    // Its "Dictate" starts a take.
    auto* dictate = rig.window->view()->findChild<DictateButton*>();
    ASSERT_NE(dictate, nullptr);
    overPanel(QRectF(dictate->mapTo(rig.window->panel(), QPoint()), dictate->size()).center());
    mouse.click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.log.contains(QStringLiteral("start")); }, deadlineMs))
        << rig.log.join(u' ').toStdString();
    EXPECT_EQ(rig.pill->state(), S::lock); // hands-free: nothing is held

    // Away from the capsule the overlay lets go of the pointer.
    overPanel({4, 4});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.overlay().pointer(); }, deadlineMs));
}

} // namespace
} // namespace quorvel::test
