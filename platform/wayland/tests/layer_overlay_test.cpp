// The layer-shell overlay: the scale it draws at; why it refuses to start without a display, with a
// dead one, and on a real compositor without the layer shell (weston, headless, as on desktops whose
// compositor lacks it); and a compositor (sway, headless) that goes away while the overlay draws.
#include "WaitUntil.h"
#include "quorvel/platform/wayland/LayerOverlay.h"
#include "support/WaylandSession.h"
#include "support/WestonSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel::wayland {
namespace {

TEST(LayerOverlay, DrawsAtTheLargestScaleOfItsOutputsOrOfAllBeforeItKnows) {
    struct Case {
        const char* name;
        std::vector<int> entered;
        std::vector<int> all;
        int scale;
    };
    const Case cases[] = {
        {"no outputs at all", {}, {}, 1},
        {"not yet on one: the largest of all", {}, {1, 2, 1}, 2},
        {"on one: its own, even with a larger elsewhere", {1}, {1, 3}, 1},
        {"across two: the larger", {2, 1}, {2, 1, 3}, 2},
        {"a nonsense scale counts as 1", {0}, {0, -2}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(overlayScale(c.entered, c.all), c.scale) << c.name;
}

// WAYLAND_DISPLAY set for the life of the object, restored afterwards.
class DisplayVariable {
public:
    explicit DisplayVariable(const QByteArray& value) : old_(qgetenv("WAYLAND_DISPLAY")) {
        if (value.isNull())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", value);
    }
    ~DisplayVariable() {
        if (old_.isNull())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", old_);
    }

private:
    QByteArray old_;
};

const LayerOverlay::Options pill{.size = {216, 58}, .bottomMargin = 6, .role = QStringLiteral("test")};

TEST(LayerOverlay, WithoutADisplayOrWithADeadOneThereIsNone) {
    QTemporaryDir dir;
    struct Case {
        QByteArray display;
        const char* why;
    };
    const Case cases[] = {
        {QByteArray(), "no Wayland display"},
        {QDir(dir.path()).filePath(QStringLiteral("wayland-gone")).toUtf8(),
         "the Wayland compositor cannot be reached"},
    };
    for (const Case& c : cases) {
        DisplayVariable display(c.display);
        QString why;
        EXPECT_EQ(LayerOverlay::connect(pill, &why), nullptr) << c.why;
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
}

TEST(LayerOverlay, ACompositorWithoutTheLayerShellGivesNone) {
    test::WestonSession weston;
    const QString socket = weston.start();
    ASSERT_FALSE(socket.isEmpty()) << "weston did not start (scripts/install-deps)";
    DisplayVariable display(socket.toUtf8());
    QString why;
    EXPECT_EQ(LayerOverlay::connect(pill, &why), nullptr);
    EXPECT_EQ(why, QStringLiteral("the compositor offers no layer shell"));
}

TEST(LayerOverlay, ACompositorThatGoesWhileAFrameIsDrawnEndsTheOverlay) {
    DisplayVariable restored(qgetenv("WAYLAND_DISPLAY")); // the session sets its own
    test::WaylandSession session;
    ASSERT_TRUE(session.start()) << "no Wayland session (scripts/install-deps)";
    QString why;
    auto overlay = LayerOverlay::connect(pill, &why);
    ASSERT_NE(overlay, nullptr) << qPrintable(why);
    bool lost = false;
    QObject::connect(overlay.get(), &LayerOverlay::lost, [&] { lost = true; });
    // The first frame is drawn from the compositor's configure event: it goes before the frame is sent.
    overlay->setPaint([&](QPainter&) { session.stop(); });
    overlay->show();
    ASSERT_TRUE(test::waitUntil([&] { return lost; }, 20'000));
    EXPECT_FALSE(overlay->isMapped());
    overlay->update();
    overlay->hide();
}

} // namespace
} // namespace quorvel::wayland
