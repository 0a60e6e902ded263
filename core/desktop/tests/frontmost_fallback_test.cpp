#include "LogCapture.h"
#include "quorvel/core/desktop/FrontmostFallback.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

// A source that says what the test sets, and counts how often it was asked.
struct SetSource final : FrontmostApplication {
    AppContext context = AppContext::unknown();
    std::optional<quint64> window;
    bool late = false;
    bool known = true;
    int asked = 0;

    AppContext current() override {
        ++asked;
        return context;
    }
    std::optional<quint64> focusedWindow() override { return window; }
    bool focusedWindowLate() override { return late; }
    bool isKnown() override { return known; }
};

TEST(FrontmostFallbackTest, TheCompositorsWordWinsWhereItGivesOneAndTheFallbackServesWhereItDoesNot) {
    SetSource compositor, bus;
    compositor.context = {u"org.gnome.TextEditor"_s, u"Text Editor"_s, u"notes"_s};
    compositor.window = 7;
    bus.context = {u"org.gnome.Calculator"_s, u"Calculator"_s, u"Calculator"_s};
    bus.window = (quint64(1) << 63) | 1;
    bus.late = true;
    test::LogCapture log("quorvel.frontmost");
    FrontmostFallback front(compositor, bus);

    EXPECT_EQ(front.current(), compositor.context);
    EXPECT_EQ(front.focusedWindow(), 7u);
    EXPECT_FALSE(front.focusedWindowLate());
    EXPECT_EQ(bus.asked, 0);

    compositor.known = false; // a shell that refuses, a window manager without EWMH's active window
    EXPECT_EQ(front.current(), bus.context);
    EXPECT_EQ(front.focusedWindow(), bus.window);
    EXPECT_TRUE(front.focusedWindowLate());
    // The compositor is still asked at every take, so that one that answers later is heard.
    EXPECT_EQ(compositor.asked, 2);

    compositor.known = true;
    EXPECT_EQ(front.current(), compositor.context);
    EXPECT_TRUE(front.isKnown());
    // Each change of source is said once, not at every take.
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter(u"does not say"_s).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"says which application"_s).size(), 2) << lines.join(u'\n').toStdString();
    compositor.known = bus.known = false;
    EXPECT_FALSE(front.isKnown());
}

} // namespace
