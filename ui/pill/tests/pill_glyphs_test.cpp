// The pill's small views: the level bars' heights (the shape tables, the clamps, the glide), the countdown
// bar, the endless swings, the glyph drawings and the buttons' hover looks and click targets.
#include "CancelBar.h"
#include "KitTestSupport.h"
#include "LiveEqualizer.h"
#include "PillControls.h"
#include "PillGlyphs.h"
#include "quorvel/kit/KitEffect.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel::test {
namespace {

constexpr double floorH = 2, capH = 16;

// The time at which bar `i`'s wobble term is zero.
double stillMoment(int i) {
    static constexpr double phase[] = {0.0, 0.9, 1.8, 2.7, 3.6, 4.5, 5.4};
    return (2 * std::numbers::pi - phase[i]) / 9;
}

void advance(double seconds) {
    AnimationClock::shared().advance(seconds);
}

QImage draw(const std::function<void(QPainter&, const QRectF&)>& glyph, QSize size) {
    QImage image(size * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    image.fill(Qt::transparent);
    QPainter p(&image);
    glyph(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

TEST(LiveEqualizer, HeightsFollowTheShapeOfTheRow) {
    // Silence: every bar at the floor, whatever the time.
    for (int i = 0; i < 7; ++i)
        for (const double t : {0.0, 0.3, 11.7})
            EXPECT_DOUBLE_EQ(LiveEqualizer::barHeight(i, 0, t, floorH, capH), floorH);
    // A quarter of full level (half of it under the square root) with the wobble at zero.
    const double quarter[] = {3.73, 5.68, 8.12, 9.0, 7.80, 5.04, 3.47};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(LiveEqualizer::barHeight(i, 0.25, stillMoment(i), floorH, capH), quarter[i], 0.006) << i;
    // Full level over a whole wobble period: the middle bar is cut at the cap (its raw height swings
    // from 13.48 to 18.52), the first stays between 4.84 and 6.09.
    double first[2] = {100, 0}, middle[2] = {100, 0};
    const double period = 2 * std::numbers::pi / 9;
    for (int k = 0; k <= 2000; ++k) {
        const double t = 5 + period * k / 2000;
        const double h0 = LiveEqualizer::barHeight(0, 1, t, floorH, capH);
        const double h3 = LiveEqualizer::barHeight(3, 1, t, floorH, capH);
        first[0] = std::min(first[0], h0), first[1] = std::max(first[1], h0);
        middle[0] = std::min(middle[0], h3), middle[1] = std::max(middle[1], h3);
    }
    EXPECT_NEAR(first[0], 4.84, 0.01);
    EXPECT_NEAR(first[1], 6.09, 0.01);
    EXPECT_NEAR(middle[0], 13.48, 0.01);
    EXPECT_DOUBLE_EQ(middle[1], capH);
}

TEST(LiveEqualizer, LevelsAndBarsOutOfRangeAreHeld) {
    struct Case {
        double level;
        double sameAs;
    };
    const Case levels[] = {{-0.5, 0}, {std::nan(""), 0}, {-INFINITY, 0}, {1.7, 1}, {INFINITY, 1}};
    for (const Case& c : levels)
        for (int i = 0; i < 7; ++i)
            EXPECT_DOUBLE_EQ(LiveEqualizer::barHeight(i, c.level, 0.4, floorH, capH),
                             LiveEqualizer::barHeight(i, c.sameAs, 0.4, floorH, capH))
                << c.level << " bar " << i;
    // A bar index past the shape tables takes the nearest end of them instead of reading past it.
    EXPECT_DOUBLE_EQ(LiveEqualizer::barHeight(9, 0.8, 0.4, floorH, capH),
                     LiveEqualizer::barHeight(6, 0.8, 0.4, floorH, capH));
    EXPECT_DOUBLE_EQ(LiveEqualizer::barHeight(-2, 0.8, 0.4, floorH, capH),
                     LiveEqualizer::barHeight(0, 0.8, 0.4, floorH, capH));
    // So does a row asked for more bars than the tables have: it draws seven.
    LiveEqualizer wide(12, 4.2, 3, floorH, capH);
    EXPECT_EQ(wide.bars(), 7);
    EXPECT_EQ(wide.heights().size(), 7u);
    LiveEqualizer none(-3, 4.2, 3, floorH, capH);
    EXPECT_EQ(none.bars(), 0);
    EXPECT_TRUE(none.heights().empty());
}

TEST(LiveEqualizer, RowIsDrawnAtItsSizeAndGlidesToANewLevel) {
    auto* bars = new LiveEqualizer(7, 4.2, 3, floorH, capH);
    Stage stage(bars, 4);
    // 7 × 4.2 + 6 × 3 = 47.4 wide, 16 high.
    EXPECT_EQ(bars->size(), QSize(48, 16));
    // A moment when the middle bar's wobble is at its top (capped at full level).
    const double now = AnimationClock::shared().now();
    const double period = 2 * std::numbers::pi / 9;
    const double peak = (std::numbers::pi / 2 - 2.7) / 9;
    advance(peak + period * std::ceil((now + 1 - peak) / period) - now);
    bars->setLevel(1);
    // The heights glide over 0.06 s, most of the way early (ease-out).
    const double start = bars->heights()[3];
    EXPECT_LT(start, 3.0);
    advance(0.005);
    const double early = bars->heights()[3];
    EXPECT_GT(early, start);
    EXPECT_LT(early, capH - 1);
    advance(0.055);
    // The middle bar reaches from the row's top to its bottom; the gap beside it stays empty.
    EXPECT_DOUBLE_EQ(bars->heights()[3], capH);
    const QImage image = stage.render(2);
    keep(image, QStringLiteral("equalizer-full"));
    const QPointF o = stage.origin();
    const qreal middleX = o.x() + 0.3 + 3 * 7.2 + 2.1;
    EXPECT_TRUE(near(pixel(image, middleX, o.y() + 0.5), Theme::accent, 40));
    EXPECT_TRUE(near(pixel(image, middleX, o.y() + 15.5), Theme::accent, 40));
    EXPECT_TRUE(near(pixel(image, middleX + 3.6, o.y() + 8), Qt::white, 8));
}

TEST(CancelBar, EmptiesTowardItsLeftEndInThreeSeconds) {
    auto* bar = new CancelBar();
    Stage stage(bar, 2);
    stage.layout(QSize(184, 3));
    EXPECT_DOUBLE_EQ(bar->fraction(), 1);
    advance(1.5);
    EXPECT_NEAR(bar->fraction(), 0.5, 1e-9);
    const QImage half = stage.render(2);
    EXPECT_TRUE(near(pixel(half, 2 + 40, 3.5), Theme::bad, 40));
    EXPECT_TRUE(near(pixel(half, 2 + 140, 3.5), Qt::white, 8));
    // Hidden and shown again, it does not start over.
    bar->hide();
    bar->show();
    advance(1.5);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0);
    const QImage empty = stage.render(2);
    EXPECT_TRUE(near(pixel(empty, 2 + 2, 3.5), Qt::white, 8));
}

TEST(Swing, EasesThereAndBackForeverWhileShown) {
    EXPECT_DOUBLE_EQ(Swing::at(0, 0.5), 0);
    EXPECT_NEAR(Swing::at(0.25, 0.5), 0.5, 1e-6);
    EXPECT_NEAR(Swing::at(0.5, 0.5), 1, 1e-9);
    EXPECT_NEAR(Swing::at(0.75, 0.5), 0.5, 1e-6);
    EXPECT_NEAR(Swing::at(1.0, 0.5), 0, 1e-9);
    EXPECT_NEAR(Swing::at(100.5, 0.5), 1, 1e-9);
    EXPECT_LT(Swing::at(0.05, 0.5), 0.05); // eases in

    // The recording dot: full at first, a quarter after 0.55 s, full again after 1.1 s.
    auto* dot = new RecordingDot(QSizeF(5.5, 5.5));
    Stage stage(dot);
    EXPECT_DOUBLE_EQ(dot->opacity(), 1);
    advance(0.55);
    EXPECT_NEAR(dot->opacity(), 0.25, 1e-6);
    advance(0.55);
    EXPECT_NEAR(dot->opacity(), 1, 1e-6);
    // Hidden, it stops; shown again, it starts from the top.
    advance(0.3);
    dot->hide();
    EXPECT_DOUBLE_EQ(dot->opacity(), 1);
    dot->show();
    EXPECT_DOUBLE_EQ(dot->opacity(), 1);
    advance(0.275);
    EXPECT_NEAR(dot->opacity(), 0.625, 1e-6);
}

TEST(Swing, WrappersRockAndPulseTheirGlyph) {
    auto* pen = new WiggleIcon(PillGlyphs::paintMiniPen, QSizeF(15, 15));
    auto* chip = new PulseIcon(PillGlyphs::paintMiniChip, QSizeF(15, 15));
    auto* host = new QWidget();
    pen->setParent(host);
    chip->setParent(host);
    chip->move(20, 0);
    Stage stage(host);
    stage.layout(QSize(40, 20));
    EXPECT_DOUBLE_EQ(pen->amount(), 0);
    EXPECT_DOUBLE_EQ(chip->scale(), 1);
    advance(0.3);
    EXPECT_NEAR(pen->amount(), 1, 1e-6);
    advance(0.1);
    EXPECT_NEAR(chip->scale(), 1.15, 1e-6);
    advance(0.4);
    EXPECT_NEAR(chip->scale(), 1, 1e-6);
}

TEST(PillGlyphs, DrawOnTheirViewBoxStretchedToTheCanvas) {
    struct Probe {
        QPointF at; // in view-box units (0..24)
        QColor color;
    };
    struct Case {
        const char* name;
        std::function<void(QPainter&, const QRectF&)> glyph;
        std::vector<Probe> probes;
    };
    const QColor none(0, 0, 0, 0);
    const Case cases[] = {
        {"padlock",
         PillGlyphs::paintPadlock,
         {{{8, 17.5}, Theme::yellow},
          {{12, 14.8}, Theme::ink},
          {{8, 9}, Theme::ink},
          {{12, 8}, none},
          {{2, 2}, none}}},
        {"chip",
         PillGlyphs::paintMiniChip,
         {{{8.5, 9}, Theme::yellow},
          {{12, 12}, Theme::accent},
          {{4.5, 12}, Theme::ink},
          {{4.5, 10.5}, none}}},
        {"pen",
         PillGlyphs::paintMiniPen,
         {{{15, 7}, Theme::yellow}, {{9.5, 15.5}, Theme::ink}, {{6, 6}, none}}},
        {"x",
         [](QPainter& p, const QRectF& r) { PillGlyphs::paintX(p, r, Theme::bad); },
         {{{12, 12}, Theme::bad}, {{7, 7}, Theme::bad}, {{12, 7}, none}, {{3, 3}, none}}},
    };
    for (const Case& c : cases) {
        for (const QSize size : {QSize(24, 24), QSize(48, 48)}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << size.width() << "x" << size.height());
            const QImage image = draw(c.glyph, size);
            keep(image, QStringLiteral("glyph-%1-%2x%3")
                            .arg(QString::fromLatin1(c.name))
                            .arg(size.width())
                            .arg(size.height()));
            for (const Probe& probe : c.probes) {
                const QPointF at(probe.at.x() * size.width() / 24, probe.at.y() * size.height() / 24);
                EXPECT_TRUE(near(pixel(image, at.x(), at.y()), probe.color, 30))
                    << "at " << probe.at.x() << "," << probe.at.y() << ": "
                    << pixel(image, at.x(), at.y()).name(QColor::HexArgb).toStdString();
            }
        }
    }
}

TEST(PillGlyphs, StretchWithANonSquareCanvas) {
    // Twice as wide as high: x scales by w / 24, y by h / 24 (strokes follow w / 24).
    const QImage wide = draw(PillGlyphs::paintPadlock, QSize(48, 24));
    const QColor none(0, 0, 0, 0);
    const std::pair<QPointF, QColor> probes[] = {
        {{18, 15}, Theme::yellow}, {{24, 14.8}, Theme::ink}, {{42, 15}, none}, {{4, 2}, none}};
    for (const auto& [at, color] : probes)
        EXPECT_TRUE(near(pixel(wide, at.x(), at.y()), color, 30)) << at.x() << "," << at.y();
}

TEST(PillGlyphs, XKeepsAVisibleStrokeWhenSmall) {
    // 0.12 × 5 = 0.6 would vanish; the stroke stays 1.2 wide.
    const QImage image =
        draw([](QPainter& p, const QRectF& r) { PillGlyphs::paintX(p, r, Theme::ink); }, QSize(5, 5));
    EXPECT_GT(pixel(image, 2.5, 2.5).alpha(), 200);
    EXPECT_LT(pixel(image, 2.5, 1.2).alpha(), 20);
}

KitEffect& effectOf(QWidget& w) {
    return *static_cast<KitEffect*>(w.graphicsEffect());
}

TEST(PillControls, HoverLooksEaseInAndOut) {
    int clicks = 0;
    auto* dictate = new DictateButton([&clicks] { ++clicks; });
    Stage stage(dictate, 8, Theme::card);
    EXPECT_EQ(dictate->focusPolicy(), Qt::NoFocus);
    const QImage rest = stage.render(2);
    const QPointF face = stage.origin() + QPointF(8, dictate->height() / 2.0);
    // The red fill at 0.92 over the card shows slightly lighter than the opaque red; no shadow.
    QColor expected = detail::lerp(Theme::card, Theme::bad, 0.92);
    EXPECT_TRUE(near(pixel(rest, face.x(), face.y()), expected, 6));
    EXPECT_DOUBLE_EQ(effectOf(*dictate).scale(), 1);
    EXPECT_EQ(effectOf(*dictate).shadow()->x, 0);

    hover(*dictate, true);
    settle();
    EXPECT_DOUBLE_EQ(dictate->hoverAmount(), 1);
    EXPECT_DOUBLE_EQ(effectOf(*dictate).scale(), 1.05);
    EXPECT_EQ(effectOf(*dictate).shadow()->x, 2);
    EXPECT_EQ(effectOf(*dictate).shadow()->color.alpha(), 255);
    const QImage hovered = stage.render(2);
    keep(hovered, QStringLiteral("dictate-hovered"));
    EXPECT_TRUE(near(pixel(hovered, face.x(), face.y()), Theme::bad, 6));
    hover(*dictate, false);
    advance(0.08);
    EXPECT_GT(dictate->hoverAmount(), 0);
    EXPECT_LT(dictate->hoverAmount(), 1);
    settle();
    EXPECT_DOUBLE_EQ(dictate->hoverAmount(), 0);

    struct Chip {
        bool primary;
        QColor fill;
    };
    for (const Chip c : {Chip{true, Theme::accent}, Chip{false, Theme::card}}) {
        auto* chip = new PillChipButton(QStringLiteral("undo"), c.primary, {});
        Stage chipStage(chip, 8, Qt::white);
        const QImage image = chipStage.render(2);
        EXPECT_TRUE(
            near(pixel(image, chipStage.origin().x() + 6, chipStage.origin().y() + chip->height() / 2.0),
                 c.fill, 6));
        hover(*chip, true);
        settle();
        EXPECT_DOUBLE_EQ(effectOf(*chip).scale(), 1.06);
        EXPECT_EQ(effectOf(*chip).shadow()->x, 1.5);
    }
}

TEST(PillControls, StopButtonBreathesAndHoldsStillUnderThePointer) {
    auto* stop = new LockStopButton({});
    Stage stage(stop);
    EXPECT_EQ(stop->size(), QSize(17, 17));
    EXPECT_EQ(stop->toolTip(), QStringLiteral("Stop dictation"));
    EXPECT_DOUBLE_EQ(stop->discOpacity(), 1);
    advance(0.6);
    EXPECT_NEAR(stop->discOpacity(), 0.6, 1e-6);
    hover(*stop, true);
    settle();
    EXPECT_DOUBLE_EQ(stop->discOpacity(), 1);
    EXPECT_DOUBLE_EQ(effectOf(*stop).scale(), 1.14);

    auto* hide = new HidePillText({});
    Stage hideStage(hide);
    EXPECT_EQ(hide->toolTip(), QStringLiteral("Hide the pill. Turn it back on from the menu bar."));
}

TEST(PillControls, EachClickCallsTheActionOnceInsideTheCapsuleOnly) {
    int calls = 0;
    const auto count = [&calls] { ++calls; };
    struct Case {
        const char* name;
        PillButton* button;
        bool cornerIsOutside; // the rectangle's corner lies outside the click target
    };
    const Case cases[] = {{"dictate", new DictateButton(count), true},
                          {"chip", new PillChipButton(QStringLiteral("✕"), false, count), true},
                          {"stop", new LockStopButton(count), true},
                          {"hide", new HidePillText(count), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(c.button);
        calls = 0;
        QTest::mouseClick(c.button, Qt::LeftButton, {}, c.button->rect().center());
        EXPECT_EQ(calls, 1);
        // (QTest takes (0, 0) for "the centre".)
        QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(calls, c.cornerIsOutside ? 1 : 2);
        EXPECT_FALSE(c.button->hasFocus());
    }
}

} // namespace
} // namespace quorvel::test
