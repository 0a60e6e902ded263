// The flow's controls drawn offscreen: the long bar's clamping and timing, the meter's label column,
// the sticker's capitals and tilt, the check box's two looks, the key cap's proportions.
#include "KitTestSupport.h"
#include "OnboardingControls.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace quorvel;
using test::near;
using test::pixel;

namespace {

TEST(LongProgressBarTest, ClampsItsFractionAndAlwaysDrawsTrackAndOutline) {
    struct Case {
        double fraction;
        bool filledAtQuarter, filledAtThreeQuarters;
    };
    // Out-of-range fractions are clamped: -0.5 acts as 0 and leaves both sample points in the card
    // colour, while 1.7 acts as 1 and fills both. At 0.5 the fill ends at x = 100 of 200, so 50 is
    // filled and 150 is not.
    const Case cases[] = {{-0.5, false, false}, {0.5, true, false}, {1.7, true, true}};
    for (const Case& c : cases) {
        auto* bar = new LongProgressBar(c.fraction, Theme::accent);
        test::Stage stage(bar);
        stage.layout(QSize(200, 12));
        const QImage image = stage.render(2);
        const QPoint o = stage.origin();
        EXPECT_TRUE(
            near(pixel(image, o.x() + 50, o.y() + 6), c.filledAtQuarter ? Theme::accent : Theme::card))
            << c.fraction;
        EXPECT_TRUE(
            near(pixel(image, o.x() + 150, o.y() + 6), c.filledAtThreeQuarters ? Theme::accent : Theme::card))
            << c.fraction;
        // The outline is sampled at the middle of the top edge and has to be ink for all three
        // fractions, so an empty bar still shows its frame.
        EXPECT_TRUE(near(pixel(image, o.x() + 100, o.y() + 0.5), Theme::ink)) << "outline, " << c.fraction;
    }
}

TEST(LongProgressBarTest, AChangeTakes045SecondsOrAnEaseOutOf012WithReduceMotion) {
    for (bool reduce : {false, true}) {
        LongProgressBar bar(2.0 / 7, Theme::accent);
        bar.setReduceMotion([reduce] { return reduce; });
        bar.setFraction(3.0 / 7);
        // 0.03 s lies inside both durations, so the value must be strictly between the two
        // fractions. Reduce motion shortens the change but does not turn it into a jump.
        AnimationClock::shared().advance(0.03);
        EXPECT_GT(bar.shownFraction(), 2.0 / 7);
        EXPECT_LT(bar.shownFraction(), 3.0 / 7);
        // The steps bracket the end of each duration: 0.03 + 0.41 = 0.44 is just short of 0.45,
        // and 0.03 + 0.08 = 0.11 just short of 0.12. The 0.02 that follows carries both past their
        // end.
        AnimationClock::shared().advance(reduce ? 0.08 : 0.41);
        EXPECT_TRUE(bar.isMoving()) << "still moving just before the end, reduce " << reduce;
        AnimationClock::shared().advance(0.02);
        EXPECT_FALSE(bar.isMoving()) << reduce;
        EXPECT_DOUBLE_EQ(bar.shownFraction(), 3.0 / 7);
    }
    // The curve starts fast: a third of the way in time it is most of the way there.
    LongProgressBar bar(0, Theme::accent);
    bar.setReduceMotion([] { return false; });
    bar.setFraction(1);
    // 0.15 s is a third of 0.45 s. A linear run would read about 0.33 here, so the bound of 0.7
    // rules it out.
    AnimationClock::shared().advance(0.15);
    EXPECT_GT(bar.shownFraction(), 0.7);
}

TEST(MeterBarTest, TheLabelTakes74AndALongOneIsCut) {
    auto* meter = new MeterBar(u"A LABEL FAR TOO LONG FOR ITS COLUMN"_s, 0.5);
    test::Stage stage(meter);
    stage.layout(QSize(260, 14));
    const QImage image = stage.render(1);
    const QPoint o = stage.origin();
    // The bar starts at 74 + 8 and is half filled.
    EXPECT_TRUE(near(pixel(image, o.x() + 82 + 40, o.y() + 7), Theme::accent));
    // The bar is 260 - 82 = 178 wide, so half of it ends at 82 + 89 = 171. The sample at 122 lies
    // in the fill and the one at 250 in the empty part.
    EXPECT_TRUE(near(pixel(image, o.x() + 250, o.y() + 7), Theme::card));
    for (int x = 75; x < 81; ++x)
        EXPECT_TRUE(near(pixel(image, o.x() + x, o.y() + 7), Qt::white))
            << "nothing of the label past 74, x=" << x;
}

TEST(StickerLabelTest, CapitalsTiltAndAShadow) {
    StickerLabel sticker(u"Step 2 — permissions"_s);
    EXPECT_EQ(sticker.text(), u"STEP 2 — PERMISSIONS"_s);
    // The cast gives null both for no effect and for one of another type, so the assertion has to
    // come before the reads below.
    auto* effect = qobject_cast<KitEffect*>(sticker.graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_DOUBLE_EQ(effect->rotation(), -1.5);
    ASSERT_TRUE(effect->shadow());
    EXPECT_EQ(effect->shadow()->x, 2.5);
    EXPECT_EQ(effect->shadow()->color, Theme::ink);
}

TEST(SelectCheckboxTest, TwoLooks) {
    for (bool selected : {false, true}) {
        auto* box = new SelectCheckbox(selected);
        test::Stage stage(box);
        const QImage image = stage.render(2);
        const QPoint o = stage.origin();
        EXPECT_EQ(box->size(), QSize(24, 24));
        EXPECT_TRUE(near(pixel(image, o.x() + 5, o.y() + 5), selected ? Theme::yellow : Theme::card))
            << selected;
        EXPECT_TRUE(near(pixel(image, o.x() + 12, o.y() + 0.5), Theme::ink)) << "border";
    }
}

TEST(FnKeycapTest, ProportionsFollowTheSizeAndALongLabelShrinks) {
    for (qreal size : {52.0, 104.0}) {
        auto* cap = new FnKeycap(size, Theme::yellow, 0, u"fn"_s);
        test::Stage stage(cap);
        EXPECT_EQ(cap->sizeHint(), QSize(int(size), int(size)));
        // 52 is the reference size with a label of 16; at 104 everything doubles and the label is
        // 32.
        EXPECT_DOUBLE_EQ(cap->labelSize(), size * 16 / 52);
        const QImage image = stage.render(1);
        const QPoint o = stage.origin();
        const qreal k = size / 52;
        // The corner is cut by the radius of 12: outside it, the background; inside it, the face.
        EXPECT_TRUE(near(pixel(image, o.x() + 1, o.y() + 1), Qt::white)) << size;
        // The point (12k, 12k) is the centre of the corner's arc and moves with the size, (12, 12)
        // at 52 and (24, 24) at 104.
        EXPECT_TRUE(near(pixel(image, o.x() + 12 * k, o.y() + 12 * k), Theme::yellow)) << size;
        // The label sits 8 from the left, above 6 from the bottom: the top-right stays empty.
        EXPECT_TRUE(near(pixel(image, o.x() + 40 * k, o.y() + 10 * k), Theme::yellow)) << size;
    }
    FnKeycap longLabel(52, Theme::yellow, 7, u"right ctrl"_s);
    // The shrinking stops at a floor of 16 × 0.45 = 7.2. The third argument adds to the height
    // alone: 52 + 7 = 59.
    EXPECT_DOUBLE_EQ(longLabel.labelSize(), 16 * 0.45) << "down to 45 %, then cut";
    EXPECT_EQ(longLabel.sizeHint(), QSize(52, 59)) << "the ink base below";
    FnKeycap middle(96, Theme::yellow, 7, u"F12"_s);
    // Three characters fit, so the label keeps its full proportional size, about 29.5, with no
    // shrinking.
    EXPECT_DOUBLE_EQ(middle.labelSize(), 96.0 * 16 / 52);
    // A key named with its side reads as its cap does.
    for (const auto& [key, cap] :
         {std::pair{u"right ctrl"_s, u"ctrl"_s}, {u"f13"_s, u"f13"_s}, {u"left super "_s, u"super"_s}})
        EXPECT_EQ(FnKeycap::capLabel(key), cap) << key.toStdString();
}

} // namespace
