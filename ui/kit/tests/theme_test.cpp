/*
 * Checks the kit's fonts, motion curves and springs, animated values, hard shadows and the dim
 * colour against fixed numbers. Motions are sampled directly, as progress against seconds, while
 * the Animated test advances the shared AnimationClock by hand and reads the value between steps.
 * The shadow tests put a Box on a test::Stage, render it and read single pixels; the 10 in their
 * coordinates is the stage's margin and the rest is a position relative to the box.
 */
#include "KitTestSupport.h"

#include "quorvel/kit/Animation.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::near;
using test::pixel;

TEST(Fonts, TheThreeFamiliesResolve) {
    for (const auto& check : Fonts::load()) {
        EXPECT_TRUE(check.available) << check.wanted.toStdString() << " resolved to "
                                     << check.resolved.toStdString();
        EXPECT_EQ(check.resolved, check.wanted);
    }
    // QFontInfo describes the font Qt really matched, where QFont repeats what was asked for, so a
    // missing family or weight shows up here as its substitute.
    const QFontInfo heavy(Fonts::display(24, FontWeight::heavy));
    EXPECT_EQ(heavy.family(), QStringLiteral("Bricolage Grotesque"));
    EXPECT_EQ(heavy.weight(), 800);
    EXPECT_EQ(QFontInfo(Fonts::display(12.5, FontWeight::bold)).weight(), 700);
    EXPECT_EQ(QFontInfo(Fonts::font(FontFamily::mono, 9, FontWeight::bold)).family(),
              QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(QFontInfo(Fonts::font(FontFamily::interface, 13, FontWeight::semibold)).family(),
              QStringLiteral("Inter"));
}

TEST(Fonts, SizesAreLogicalPixelsAndDisplayTrackingFollowsTheSize) {
    // At 96 dpi a logical pixel is three quarters of a point: 16 gives 12, and 13 gives the 9.75
    // checked below, which QFontInfo turns back into 13 pixels.
    EXPECT_DOUBLE_EQ(Fonts::pointSize(16), 12);
    const QFont f = Fonts::font(FontFamily::interface, 13, FontWeight::regular, 0.2);
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 9.75);
    EXPECT_EQ(QFontInfo(f).pixelSize(), 13);
    EXPECT_NEAR(f.letterSpacing(), 0.2, 1.0 / 64); // Qt keeps spacing in 64ths of a pixel
    EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
    // Each step includes its lower bound: 24 still gets 0.8 and 23.9 drops to 0.55, 15 and 11 are
    // the smallest sizes of their steps, and below 11 there is no tracking.
    const std::pair<qreal, qreal> rule[] = {{27, 0.8},   {24, 0.8},   {23.9, 0.55}, {16, 0.55}, {15, 0.55},
                                            {14.9, 0.2}, {12.5, 0.2}, {11, 0.2},    {10.9, 0},  {9, 0}};
    for (const auto& [size, tracking] : rule)
        EXPECT_DOUBLE_EQ(Fonts::displayTracking(size), tracking) << size;
    EXPECT_NEAR(Fonts::display(15, FontWeight::heavy).letterSpacing(), 0.55, 1.0 / 64);
}

TEST(Motion, CurvesRunFromZeroToOneAndOvershootOnlyWhereTheyShould) {
    for (const Motion& m : {Theme::hover, Theme::pageIn, Motion::linear(0.3)}) {
        EXPECT_EQ(m.progress(0), 0);
        EXPECT_EQ(m.progress(m.duration()), 1);
        // The slack of 1e-9 absorbs rounding. A curve that does not fall and ends at exactly 1
        // cannot have passed 1 on the way.
        double last = 0;
        for (double t = 0; t <= m.duration(); t += m.duration() / 50) {
            EXPECT_GE(m.progress(t), last - 1e-9); // monotonic, no overshoot
            last = m.progress(t);
        }
    }
    EXPECT_DOUBLE_EQ(Theme::hover.duration(), 0.16);
    EXPECT_DOUBLE_EQ(Theme::pageIn.duration(), 0.22);
    EXPECT_NEAR(Motion::linear(0.3).progress(0.15), 0.5, 1e-6);
    EXPECT_NEAR(Motion::linear(0.3).progress(0.075), 0.25, 1e-6);
    // the hover curve rushes: most of the way in the first third
    EXPECT_GT(Theme::hover.progress(0.16 / 3), 0.7);
    // a curve with a control above 1 (the switch's) passes its end and settles back
    const Motion toggle = Motion::curve(0.34, 1.56, 0.64, 1, 0.18);
    double peak = 0;
    for (double t = 0; t < 0.18; t += 0.001)
        peak = std::max(peak, toggle.progress(t));
    EXPECT_GT(peak, 1.05);
    EXPECT_EQ(toggle.progress(0.18), 1);
}

TEST(Motion, SpringsOvershootByTheirDampingAndSettle) {
    struct Case {
        Motion spring;
        bool overshoots;
    };
    for (const auto& [spring, overshoots] :
         {Case{Theme::press, true}, Case{Theme::pop, true}, Case{Theme::popDown, false}}) {
        double peak = 0;
        for (double t = 0; t < spring.duration(); t += 0.001)
            peak = std::max(peak, spring.progress(t));
        // Comparing with the flag tests both directions: a spring marked true must pass 1.001, one
        // marked false must not. The 0.001 above 1 keeps rounding from counting as overshoot.
        EXPECT_EQ(peak > 1.001, overshoots) << spring.response();
        // Progress is exactly 1 at duration(), so whatever is still missing just before it would
        // show as a jump on the last frame.
        EXPECT_NEAR(spring.progress(spring.duration() - 1e-4), 1, 2e-3);
        EXPECT_EQ(spring.progress(spring.duration()), 1);
        EXPECT_LT(spring.duration(), 1.0);
        // a response-long spring has done most of its travel after half its response
        EXPECT_GT(spring.progress(spring.response() / 2), 0.6);
    }
    // a heavily over-damped spring still arrives, later
    EXPECT_GT(Motion::spring(0.3, 2).duration(), Motion::spring(0.3, 1).duration());
}

TEST(Animated, MovesWithTheClockAndRetargetsFromWhereItIs) {
    auto& clock = AnimationClock::shared();
    Animated<double> x(0);
    x.animateTo(10, Motion::linear(1));
    EXPECT_TRUE(x.isRunning());
    clock.advance(0.25);
    EXPECT_NEAR(x.value(), 2.5, 1e-6);
    x.animateTo(0, Motion::linear(1)); // back from 2.5
    // Retargeting starts a new full second from 2.5, so half of it leaves 1.25. The next step
    // brings the total to 1.1 s, past the end, where the value must be exactly 0 and not beyond.
    clock.advance(0.5);
    EXPECT_NEAR(x.value(), 1.25, 1e-6);
    clock.advance(0.6);
    EXPECT_EQ(x.value(), 0);
    EXPECT_FALSE(x.isRunning());

    Animated<QColor> c(Theme::card);
    c.animateTo(Theme::yellow, Motion::curve(0.34, 1.56, 0.64, 1, 0.18));
    clock.advance(0.09); // overshooting progress keeps colours in range
    EXPECT_TRUE(c.value().isValid());
    // 0.09 + 0.1 = 0.19 s is past the curve's 0.18, so the colour must equal the target exactly.
    clock.advance(0.1);
    EXPECT_EQ(c.value(), Theme::yellow);
}

// A plain widget with the kit's effect, to look at the hard shadow alone.
class Box : public QWidget {
public:
    explicit Box(QSize size) { setFixedSize(size); }
    KitEffect* effect = new KitEffect(this);
    Box& withShadow(const HardShadow& s) {
        effect->setShadow(s);
        setGraphicsEffect(effect);
        return *this;
    }

protected:
    // Fills the whole box with square corners, so a pixel beyond its edges that is not the stage's
    // white comes from the shadow.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::yellow); }
};

TEST(HardShadow, SpillsPastTheRightAndBottomEdgesWithoutTakingSpace) {
    auto* box = new Box(QSize(40, 20));
    box->withShadow(hardShadow(3, Theme::ink, 0));
    test::Stage stage(box, 10);
    EXPECT_EQ(box->size(), QSize(40, 20));
    // At ratio 2 half a logical pixel has a device pixel of its own, which lets 43.5 be told from
    // the shadow's edge at 43. Coordinates stay logical.
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("shadow-3@2"));
    EXPECT_EQ(pixel(image, 10 + 20, 10 + 10), Theme::yellow);
    EXPECT_EQ(pixel(image, 10 + 41, 10 + 10), Theme::ink);          // right of the box
    EXPECT_EQ(pixel(image, 10 + 20, 10 + 21.5), Theme::ink);        // below it
    EXPECT_EQ(pixel(image, 10 + 43.5, 10 + 10), QColor(Qt::white)); // 3 and no more
    EXPECT_EQ(pixel(image, 10 + 1, 10 + 21), QColor(Qt::white));    // starts 3 in from the left
    EXPECT_EQ(pixel(image, 10 + 4, 10 + 21), Theme::ink);
}

TEST(HardShadow, ZeroHidesItNegativeMovesItUpAndLeftLargeRadiusMakesACapsule) {
    {
        auto* box = new Box(QSize(40, 20));
        box->withShadow(hardShadow(0, Theme::ink, 0));
        test::Stage stage(box, 10);
        const QImage image = stage.render();
        EXPECT_EQ(pixel(image, 10 + 40.5, 10 + 10), QColor(Qt::white));
        EXPECT_EQ(pixel(image, 10 + 20, 10 + 20.5), QColor(Qt::white));
    }
    {
        auto* box = new Box(QSize(40, 20));
        // The shadow covers -4 to 36 across and -4 to 16 down, so it shows above and to the left
        // and leaves the right edge at 40 clear.
        box->withShadow(hardShadow(-4, Theme::ink, 0));
        test::Stage stage(box, 10);
        const QImage image = stage.render();
        EXPECT_EQ(pixel(image, 10 - 2, 10 + 5), Theme::ink);
        EXPECT_EQ(pixel(image, 10 + 5, 10 - 2), Theme::ink);
        EXPECT_EQ(pixel(image, 10 + 40.5, 10 + 10), QColor(Qt::white));
    }
    {
        auto* box = new Box(QSize(40, 20));
        // A radius of 500 is cut to half the height, 10. The shadow spans 6 to 46 across, so its
        // right end is a half circle around (36, 16): (44, 16) lies inside it, while (45, 6.5) is
        // about 13 away and lies outside.
        box->withShadow(hardShadow(6, Theme::ink, 500));
        test::Stage stage(box, 10);
        const QImage image = stage.render();
        test::keep(image, QStringLiteral("shadow-capsule"));
        // the capsule's far end is round: its middle reaches 6 past the box, its corner does not
        EXPECT_EQ(pixel(image, 10 + 44, 10 + 16), Theme::ink);
        EXPECT_EQ(pixel(image, 10 + 45, 10 + 6.5), QColor(Qt::white));
    }
}

TEST(Theme, DimIsTranslucentInk) {
    // rgb() leaves the alpha out, so this compares the colour alone.
    EXPECT_EQ(Theme::dim.rgb(), Theme::ink.rgb());
    EXPECT_NEAR(Theme::dim.alphaF(), 0.38, 0.003);
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::bg);
    QPainter(&image).fillRect(0, 0, 1, 1, Theme::dim);
    const QColor blended = image.pixelColor(0, 0);
    EXPECT_NE(blended, Theme::ink); // what lies behind still shows
    // Source-over blending of the blue channel: 0.38 * 20 + 0.62 * 251 is about 163, with 2 levels
    // allowed for rounding.
    EXPECT_NEAR(blended.blue(), 0.38 * 0x14 + 0.62 * 0xFB, 2);
}

} // namespace
} // namespace quorvel
