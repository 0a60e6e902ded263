#include "KitTestSupport.h"

#include "quorvel/kit/Icons.h"
#include "quorvel/kit/SVGPath.h"
#include "quorvel/kit/Theme.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::near;
using test::pixel;

QImage draw(const std::function<void(QPainter&)>& paint, int size, qreal ratio = 1) {
    QImage image(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    paint(painter);
    return image;
}

QImage drawIcon(QVIcon icon, int size, qreal ratio = 1, QColor color = Theme::ink) {
    return draw([&](QPainter& p) { paintIcon(p, icon, QRectF(0, 0, size, size), color); }, size, ratio);
}

int inkedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) != QColor(Qt::white);
    return count;
}

TEST(IconPathText, RectAndCircleWriteShortestNumbersWithAFraction) {
    struct Case {
        QString actual;
        const char* expected;
    };
    const Case cases[] = {
        {QVIconGlyph::rect(3, 3, 10, 10, 2), "M5.0 3.0h6.0a2.0 2.0 0 0 1 2.0 2.0v6.0a2.0 2.0 0 0 1 -2.0 "
                                             "2.0h-6.0a2.0 2.0 0 0 1 -2.0 -2.0v-6.0a2.0 2.0 0 0 1 "
                                             "2.0 -2.0Z"},
        // the dictation capsule: radius is half the width, so the top and bottom runs have no length
        {QVIconGlyph::rect(5.5, 1.5, 5, 8, 2.5), "M8.0 1.5h0.0a2.5 2.5 0 0 1 2.5 2.5v3.0a2.5 2.5 0 0 1 -2.5 "
                                                 "2.5h-0.0a2.5 2.5 0 0 1 -2.5 -2.5v-3.0a2.5 2.5 0 0 1 "
                                                 "2.5 -2.5Z"},
        // a radius beyond half the shorter side is cut to it
        {QVIconGlyph::rect(0, 0, 4, 10, 5), "M2.0 0.0h0.0a2.0 2.0 0 0 1 2.0 2.0v6.0a2.0 2.0 0 0 1 -2.0 "
                                            "2.0h-0.0a2.0 2.0 0 0 1 -2.0 -2.0v-6.0a2.0 2.0 0 0 1 "
                                            "2.0 -2.0Z"},
        {QVIconGlyph::circle(8, 8, 6.5), "M1.5 8.0a6.5 6.5 0 1 0 13.0 0a6.5 6.5 0 1 0 -13.0 0Z"},
        {pathNumber(-0.0), "-0.0"},
        {pathNumber(0.1 + 0.2), "0.30000000000000004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, QString::fromLatin1(c.expected));
}

TEST(IconPathText, GeneratedRectParsesBackToItsOutline) {
    const QPainterPath path = SVGPath::parse(QVIconGlyph::rect(3, 3, 10, 10, 2));
    EXPECT_EQ(path.boundingRect(), QRectF(3, 3, 10, 10));
    EXPECT_TRUE(path.contains(QPointF(4, 4)));
    EXPECT_FALSE(path.contains(QPointF(3.2, 3.2))); // cut off by the rounded corner
}

// Every icon draws inside its square at the sizes in use, and nothing is drawn for an empty glyph.
TEST(Icons, EveryIconDrawsInsideItsSquareAtEachSize) {
    for (const QVIcon icon : QVIcons::allCases) {
        for (const int size : {16, 24, 32}) {
            SCOPED_TRACE(QVIcons::name(icon).toStdString() + " at " + std::to_string(size));
            QImage image(QSize(size + 8, size + 8), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            paintIcon(painter, icon, QRectF(4, 4, size, size), Theme::ink);
            painter.end();
            EXPECT_GT(inkedPixels(image), size * 2);
            for (int i = 0; i < image.width(); ++i) { // the frame around the square stays clean
                EXPECT_EQ(image.pixelColor(i, 0), QColor(Qt::white)) << i;
                EXPECT_EQ(image.pixelColor(0, i), QColor(Qt::white)) << i;
            }
            test::keep(image, QVIcons::name(icon) + QString::number(size));
        }
    }
    const QVIconGlyph nothing{
        16, {QVIconPath{QStringLiteral("M0 0L16 16"), false, 0, Qt::FlatCap, Qt::MiterJoin, {}}}};
    EXPECT_EQ(
        inkedPixels(draw([&](QPainter& p) { paintIcon(p, nothing, QRectF(0, 0, 16, 16), Theme::ink); }, 16)),
        0);
}

// A 16-unit icon at 32 pixels doubles every coordinate and stroke width: it matches the 16-pixel icon
// drawn at a device pixel ratio of 2.
TEST(Icons, DoubleSizeEqualsDoubleRatio) {
    for (const QVIcon icon : {QVIcon::home, QVIcon::history, QVIcon::copy, QVIcon::cleanup}) {
        QImage big = drawIcon(icon, 32, 1);
        QImage crisp = drawIcon(icon, 16, 2);
        crisp.setDevicePixelRatio(1);
        int differing = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                differing += !near(big.pixelColor(x, y), crisp.pixelColor(x, y), 40);
        EXPECT_EQ(differing, 0) << QVIcons::name(icon).toStdString();
    }
}

TEST(Icons, KeyboardKeysAreRoundDotsAboveOneLine) {
    const QImage image = drawIcon(QVIcon::keyboard, 24, 2);
    test::keep(image, QStringLiteral("keyboard-24@2"));
    // 0.2-unit segments with round caps of width 2.2: dots about 2.2 pixels across
    for (const qreal x : {7.1, 11.1, 15.1, 17.1})
        EXPECT_TRUE(near(pixel(image, x, 10), Theme::ink, 40)) << x;
    EXPECT_EQ(pixel(image, 9.1, 10), QColor(Qt::white)); // between the dots
    EXPECT_EQ(pixel(image, 13.1, 10), QColor(Qt::white));
    EXPECT_EQ(pixel(image, 7.1, 8.2), QColor(Qt::white));    // 1.8 above a dot's centre: outside it
    EXPECT_TRUE(near(pixel(image, 12, 14), Theme::ink, 40)); // the space bar
}

TEST(Icons, AdvancedKnobsAreFilledWithAltUnderTheStroke) {
    const QImage image = drawIcon(QVIcon::advanced, 32, 1, Theme::accent);
    EXPECT_TRUE(near(pixel(image, 7.3 * 2, 4.5 * 2), Theme::alt, 4));           // knob's middle
    EXPECT_TRUE(near(pixel(image, 7.3 * 2, 4.5 * 2 - 3.8), Theme::accent, 40)); // its ring
}

TEST(Icons, FilledIconsUseTheViewColourWithoutOutline) {
    const QImage image = drawIcon(QVIcon::sparkle, 32, 1, Theme::accent);
    EXPECT_EQ(pixel(image, 16, 13), Theme::accent); // centre of the large star
    EXPECT_EQ(pixel(image, 2, 2), QColor(Qt::white));
}

TEST(Mark, PencilOverWaveAtSidebarAndLargeSizes) {
    for (const int size : {40, 96}) {
        const QImage image = draw([&](QPainter& p) { QVMark::paint(p, QRectF(0, 0, size, size)); }, size, 2);
        test::keep(image, QStringLiteral("mark-%1@2").arg(size));
        const qreal k = size / 48.0;
        // grid points worked out from the pencil's transforms: the body's middle, the nib, the wave
        EXPECT_TRUE(near(pixel(image, 29.9 * k, 16.5 * k), Theme::yellow, 10)) << size;
        EXPECT_TRUE(near(pixel(image, 19.7 * k, 27.7 * k), Theme::ink, 30)) << size;
        EXPECT_TRUE(near(pixel(image, 9.3 * k, 38.2 * k), Theme::accent, 40)) << size;
        EXPECT_EQ(pixel(image, 2 * k, 2 * k), QColor(Qt::white)) << size;
    }
}

TEST(IconView, TakesItsSizeAndCentresTheIcon) {
    auto* view = new QVIconView(QVIcon::home, 18, Theme::ink);
    EXPECT_EQ(view->sizeHint(), QSize(18, 18));
    test::Stage stage(view, 0); // takes the view
    stage.layout(QSize(30, 30));
    const QImage image = stage.render();
    // the roof's apex at (8, 2) in 16 units is at (6 + 9, 6 + 2.25) in a centred 18-pixel square
    EXPECT_TRUE(near(pixel(image, 15, 8.6), Theme::ink, 60));
    EXPECT_EQ(pixel(image, 3, 3), QColor(Qt::white));
}

// The words beside an icon say what it means; a screen reader is told of no icon, and never its name in
// the set, whichever icon it shows now. On screen, since Qt calls any widget not shown invisible.
TEST(IconView, IsPassedOverByScreenReaders) {
    auto* view = new QVIconView(QVIcon::home, 18, Theme::ink);
    test::Stage stage(view); // takes the view and shows it
    for (const QVIcon icon : QVIcons::allCases) {
        view->setIcon(icon);
        EXPECT_TRUE(test::passedOverByScreenReaders(*view)) << QVIcons::name(icon).toStdString();
    }
}

} // namespace
} // namespace quorvel
