/*
 * Exercises the segmented control, download bar, capsule labels, key cap and chip through sizes
 * recomputed from the fonts, simulated clicks, and colours read from rendered pixels. Widgets
 * drawn for pixel checks sit on a Stage with margin 10, hence the 10 added to the probed points.
 * The animation clock stands still until a test moves it, so after a change of selection or
 * fraction a test calls settle() before it probes the final colours.
 */
#include "KitTestSupport.h"

#include "quorvel/kit/DownloadBar.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/SegControl.h"
#include "quorvel/kit/SelChip.h"
#include "quorvel/kit/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

using test::near;
using test::pixel;
using test::settle;

// Expected widths are measured with the font the segments are to use, so they hold whatever its
// real metrics are; a change of that font has to be made here too.
qreal segmentTextWidth(const QString& text) {
    return textSize(Fonts::font(FontFamily::interface, 11.5, FontWeight::bold, 0.2), text).width();
}

TEST(SegControl, SegmentsHugTheirTextWithDividersBetween) {
    const QStringList items{QStringLiteral("Paste"), QStringLiteral("Type"), QStringLiteral("Automatic")};
    SegControl control(items);
    qreal x = 0;
    for (int i = 0; i < items.size(); ++i) {
        const QRectF seg = control.segmentRect(i);
        EXPECT_DOUBLE_EQ(seg.left(), x) << i;
        EXPECT_DOUBLE_EQ(seg.width(), segmentTextWidth(items[i]) + 32) << i; // not equal widths
        // The next segment starts one divider of 1.5 on: with texts 40 and 30 wide, the first
        // spans 0 to 72 and the second 73.5 to 135.5.
        x = seg.right() + 1.5;
    }
    EXPECT_EQ(control.sizeHint().width(), qCeil(x - 1.5));
    EXPECT_EQ(control.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    SegControl one({QStringLiteral("Only")});
    EXPECT_EQ(one.sizeHint().width(), qCeil(segmentTextWidth(QStringLiteral("Only")) + 32));
    // The sum above would come to -1.5 without items, so an empty control needs a size of its own.
    SegControl none({});
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));
}

TEST(SegControl, KeepsItsWidthInAWideContainer) {
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    auto* control = new SegControl({QStringLiteral("A"), QStringLiteral("B")});
    row->addWidget(control);
    container.resize(800, 100);
    // Activating the layout places the control at once, without showing the window; the Fixed
    // policy then holds it at its hint although 800 is on offer.
    container.layout()->activate();
    EXPECT_EQ(control->width(), control->sizeHint().width());
}

// Across a card: the segments share the width the layout gives alike, labels centred; narrower than
// their ideal widths they may go, never narrower than the widest label.
TEST(SegControl, FillingItsWidthSharesItAlike) {
    const QStringList items{QStringLiteral("Use default"), QStringLiteral("General"),
                            QStringLiteral("Formal")};
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    row->setContentsMargins(0, 0, 0, 0);
    auto* control = new SegControl(items, 0);
    control->setFillsWidth(true);
    control->setLabelSize(11);
    row->addWidget(control);
    // 603 gives round numbers: two dividers take 3, and each of the three segments gets 200,
    // starting at 0, 201.5 and 403.
    container.resize(603, 100);
    container.show(); // a hidden widget hears of its size only when shown
    container.layout()->activate();
    QApplication::sendPostedEvents();
    EXPECT_EQ(control->width(), 603);
    for (int i = 0; i < items.size(); ++i)
        EXPECT_DOUBLE_EQ(control->segmentRect(i).width(), (603 - 2 * 1.5) / 3) << i;
    EXPECT_DOUBLE_EQ(control->segmentRect(2).right(), 603);
    // The lower limit is the widest label at size 11 for each of three segments plus 3 for the
    // dividers, without the 32 of room that a hugging segment has.
    const qreal widest =
        textSize(Fonts::font(FontFamily::interface, 11, FontWeight::bold, 0.2), items[0]).width();
    EXPECT_EQ(control->minimumSizeHint().width(), qCeil(widest * 3 + 3));
    // The segments' buttons cover their parts, so a click anywhere in a part picks it.
    EXPECT_EQ(control->segment(1)->geometry(), control->segmentRect(1).toAlignedRect());
}

TEST(SegControl, ClickingSelectsAndCallsBackEvenWhenAlreadySelected) {
    auto* control =
        new SegControl({QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Forever")}, 1);
    test::Stage stage(control, 10);
    QSignalSpy changes(control, &SegControl::onChange);
    QTest::mouseClick(control->segment(1), Qt::LeftButton);
    QTest::mouseClick(control->segment(2), Qt::LeftButton);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0][0].toInt(), 1); // the re-click of the selected segment still calls back
    EXPECT_EQ(changes[1][0].toInt(), 2);
    EXPECT_EQ(control->selection(), 2);
    EXPECT_TRUE(control->segment(2)->isChecked());
    EXPECT_FALSE(control->segment(1)->isChecked());

    AnimationClock::shared().advance(0.03); // the fills move with `hover`
    // Neither the old nor the new colour may show yet, which proves that the fill is partway
    // between them; 3 below the top the probe stays clear of the label.
    const QImage moving = stage.render();
    const QColor between = pixel(moving, 10 + control->segmentRect(2).center().x(), 10 + 3);
    EXPECT_NE(between, Theme::yellow);
    EXPECT_NE(between, Theme::card);
    settle();
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("segcontrol@2"));
    EXPECT_EQ(pixel(image, 10 + control->segmentRect(2).center().x(), 10 + 3), Theme::yellow);
    EXPECT_EQ(pixel(image, 10 + control->segmentRect(1).center().x(), 10 + 3), Theme::card);
    // the divider after the first segment is ink, the light shadow falls 2 past the bottom
    EXPECT_EQ(pixel(image, 10 + control->segmentRect(0).right() + 0.75, 10 + control->height() / 2.0),
              Theme::ink);
    EXPECT_EQ(pixel(image, 10 + control->width() / 2.0, 10 + control->height() + 1), Theme::line);
}

TEST(SegControl, SelectionOutsideTheItemsLeavesAllUnselectedUntilAClick) {
    // Index 5 matches neither of the two segments, so no fill is yellow, yet the first click still
    // sets a valid selection.
    auto* control = new SegControl({QStringLiteral("A"), QStringLiteral("B")}, 5);
    test::Stage stage(control, 10);
    const QImage image = stage.render();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pixel(image, 10 + control->segmentRect(i).center().x(), 10 + 3), Theme::card);
    QTest::mouseClick(control->segment(0), Qt::LeftButton);
    EXPECT_EQ(control->selection(), 0);
}

TEST(DownloadBar, FillFollowsTheFractionLinearlyAndIsClipped) {
    struct Case {
        double fraction;
        qreal width;
    };
    // Comparisons with a NaN are false, so an ordinary clamp may let it through; the bar is
    // expected to treat it as empty.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [fraction, width] :
         {Case{0, 0}, Case{0.5, 95}, Case{1, 190}, Case{1.7, 190}, Case{-0.3, 0}, Case{nan, 0}}) {
        // A bar shows its first fraction at once, without animation, and holds it within 0 to 1:
        // 1.7 fills the whole 190 and -0.3 nothing.
        DownloadBar bar(fraction, QStringLiteral("1.2 of 2.4 GB"));
        EXPECT_DOUBLE_EQ(bar.fillWidth(), width) << fraction;
    }

    auto* bar = new DownloadBar(0.2, QStringLiteral("Downloading a very long caption for this bar"));
    test::Stage stage(bar, 10);
    EXPECT_GT(bar->width(), 190); // a longer caption widens the stack, not the bar
    // The fill runs from 0.2 to 0.8 in 0.3 of clock time: after 0.15 it stands at 0.5, after 0.225
    // at 0.2 + 0.75 * 0.6 = 0.65.
    bar->setFraction(0.8);
    AnimationClock::shared().advance(0.15);
    EXPECT_NEAR(bar->fillWidth(), 190 * 0.5, 1e-6); // halfway in time, halfway in width
    AnimationClock::shared().advance(0.075);
    EXPECT_NEAR(bar->fillWidth(), 190 * 0.65, 1e-6);
    settle();
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("downloadbar@2"));
    // The settled fill ends at 190 * 0.8 = 152, between the two probes at 150 and 155.
    EXPECT_EQ(pixel(image, 10 + 150, 10 + 7), Theme::accent);
    EXPECT_EQ(pixel(image, 10 + 155, 10 + 7), Theme::alt);
    EXPECT_EQ(pixel(image, 10 + 1, 10 + 1), QColor(Qt::white)); // the capsule rounds the fill's start
    EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("80 %"));
}

TEST(Labels, CapsulesTakeTheirIdealSizeAndOnlyTheDateChipCastsAShadow) {
    DateChip shortChip(QStringLiteral("TODAY"));
    DateChip longChip(QStringLiteral("WEDNESDAY 14 MAY"));
    EXPECT_GT(longChip.sizeHint().width(), shortChip.sizeHint().width());
    EXPECT_EQ(longChip.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_NE(shortChip.graphicsEffect(), nullptr);
    ActiveTag tag(QStringLiteral("ACTIVE"));
    EXPECT_EQ(tag.graphicsEffect(), nullptr);

    auto* chip = new DateChip(QStringLiteral("YESTERDAY"));
    test::Stage stage(chip, 10);
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("datechip@2"));
    const qreal midX = 10 + chip->width() / 2.0;
    EXPECT_EQ(pixel(image, 10 + 6, 10 + chip->height() / 2.0), Theme::chipTint);
    EXPECT_EQ(pixel(image, midX, 10 + chip->height() + 1), Theme::ink); // 1.5 below
    EXPECT_EQ(pixel(image, midX, 10 + chip->height() + 2), QColor(Qt::white));
}

// A capsule of another look: its own text size, outline colour and room before the text.
TEST(Labels, ACapsuleTakesItsLooksSizeOutlineAndLead) {
    // The values are matched to the fields of Look by position, so a field moved or inserted among
    // them there shifts their meaning here.
    const CapsuleLabel::Look base{0.85, Theme::muted, 2, 9, Theme::alt, false, 8.5, Theme::line};
    CapsuleLabel plain(QStringLiteral("FINE-TUNED"), base);
    // A copy that differs in lead alone, so the 16 of extra width can come from nothing else.
    CapsuleLabel::Look led = base;
    led.lead = 16;
    CapsuleLabel withLead(QStringLiteral("FINE-TUNED"), led);
    EXPECT_EQ(withLead.sizeHint().width(), plain.sizeHint().width() + 16);
    auto* label = new CapsuleLabel(QStringLiteral("FINE-TUNED"), base);
    test::Stage stage(label, 10);
    const QImage image = stage.render(2);
    EXPECT_TRUE(test::near(pixel(image, 10 + label->width() / 2.0, 10 + 0.5), Theme::line, 10))
        << "outlined in line";
    EXPECT_EQ(pixel(image, 10 + label->width() - 6, 10 + label->height() / 2.0), Theme::alt);
}

TEST(Labels, KeyCapBottomBorderIsHeavierThanTheRest) {
    auto* cap = new KbdChip(QStringLiteral("Fn"));
    test::Stage stage(cap, 10);
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("kbdchip@2"));
    const qreal midX = 10 + cap->width() / 2.0;
    // At ratio 2 the 3 thick border covers six device rows: bottom - 2.75 lands on the topmost of
    // them and bottom - 3.25 on the row above. 1.25 and 1.75 straddle the inner edge of a 1.5
    // border likewise.
    const qreal bottom = 10 + cap->height();
    EXPECT_EQ(pixel(image, midX, bottom - 2.75), Theme::ink); // 3 thick at the bottom
    EXPECT_EQ(pixel(image, midX, bottom - 3.25), Theme::yellow);
    EXPECT_EQ(pixel(image, midX, 10 + 1.25), Theme::ink); // 1.5 at the top
    EXPECT_EQ(pixel(image, midX, 10 + 1.75), Theme::yellow);
    EXPECT_EQ(pixel(image, 10 + 1.25, 10 + cap->height() / 2.0), Theme::ink); // 1.5 at the sides
    EXPECT_EQ(pixel(image, 10 + 1.75, 10 + cap->height() / 2.0), Theme::yellow);
}

TEST(SelChip, ClickRunsTheActionAndTheShadowIsLight) {
    auto* chip = new SelChip(QStringLiteral("Fn key"));
    test::Stage stage(chip, 10);
    QSignalSpy clicks(chip, &QAbstractButton::clicked);
    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(chip->width() / 2, chip->height() / 2)); // on the text
    EXPECT_EQ(clicks.count(), 1);
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("selchip@2"));
    EXPECT_EQ(pixel(image, 10 + chip->width() / 2.0, 10 + chip->height() + 1), Theme::line);
    // The text's height is rounded up before 16 is added, so 15.2 gives 32.
    EXPECT_EQ(chip->height(),
              qCeil(QFontMetricsF(Fonts::font(FontFamily::interface, 12.5, FontWeight::bold)).height()) + 16);
}

} // namespace
} // namespace quorvel
