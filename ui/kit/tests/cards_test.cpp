/*
 * Builds cards, settings rows, stat bands and headers in a Column of fixed width, then compares
 * their geometry and rendered pixels with expected numbers and theme colours. A test fills
 * column.layout, calls finish(), which creates the stage and settles the geometry, and only then
 * measures or renders. The stage margin is 10, so a point in the column lies 10 further right and
 * down in the image. Images are taken at ratio 2, where steps of half a logical pixel address
 * single device pixels.
 */
#include "KitTestSupport.h"

#include "quorvel/kit/Cards.h"
#include "quorvel/kit/QVToggle.h"
#include "quorvel/kit/Theme.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::near;
using test::pixel;

// A pane column of a given width holding `parts` top to bottom, as a pane stacks them.
struct Column {
    // root has no owner until finish() hands it to the Stage, so a Column has to be finished once
    // it is built.
    explicit Column(int width) {
        root = new QWidget();
        layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        root->setFixedWidth(width);
    }
    void finish() {
        // The stretch takes up spare height, so that the parts keep their own heights instead of
        // growing.
        layout->addStretch(1);
        stage = std::make_unique<test::Stage>(root, 10);
        // heightForWidth() is -1 when no part's height depends on the width, and the size hint
        // serves then; wrapped text needs the height for this very width.
        stage->layout(QSize(root->width(), root->heightForWidth(root->width()) > 0
                                               ? root->heightForWidth(root->width())
                                               : root->sizeHint().height()));
    }
    QWidget* root;
    QVBoxLayout* layout;
    std::unique_ptr<test::Stage> stage;
};

TEST(ToyCard, SpansTheWidthWithInkBorderLightShadowAndSixteenBelow) {
    Column column(400);
    auto* first = new ToyCard();
    first->body()->addWidget(new CardTitle(QStringLiteral("Microphone")));
    auto* second = new ToyCard();
    second->body()->addWidget(new CardNote(QStringLiteral("Short")));
    column.layout->addWidget(first);
    column.layout->addWidget(second);
    column.finish();
    EXPECT_EQ(first->face()->width(), 400); // however narrow its content
    // The layout has no spacing, so the 16 belongs to the first card itself: it is the part of the
    // widget below its face.
    EXPECT_EQ(second->y() - (first->face()->y() + first->face()->height() + first->y()), 16);
    const QImage image = column.stage->render(2);
    test::keep(image, QStringLiteral("cards@2"));
    const QRect face = first->face()->geometry().translated(first->pos() + QPoint(10, 10));
    EXPECT_EQ(pixel(image, face.center().x(), face.top() + 1), Theme::ink); // border, 2 wide, inside
    EXPECT_EQ(pixel(image, face.center().x(), face.top() + 2.5), Theme::card);
    // QRect::bottom() is the last row inside, so + 1 gives the true edge; 2 past it is still
    // within the shadow of 3, and 3.5 is beyond it.
    EXPECT_EQ(pixel(image, face.center().x(), face.bottom() + 1 + 2), Theme::line); // shadow 3 down
    EXPECT_EQ(pixel(image, face.center().x(), face.bottom() + 1 + 3.5), QColor(Qt::white));
    // the card fills its column, which clips what spills past it: the shadow's right side is cut
    EXPECT_EQ(pixel(image, face.right() + 1 + 2, face.center().y()), QColor(Qt::white));
}

TEST(SettingsRow, DividerUnlessLastAndALongSubTextWrapsTheRowTaller) {
    Column column(360);
    auto* card = new ToyCard();
    auto* plain = new SettingsRow(QStringLiteral("Sounds"), std::nullopt, false, new QVToggle(true));
    auto* wordy = new SettingsRow(
        QStringLiteral("Save recordings"),
        QStringLiteral(
            "Keep a WAV file of every dictation with what was heard and what was written, on this computer."),
        false, new QVToggle(false));
    auto* last = new SettingsRow(QStringLiteral("Lower music"), QStringLiteral("While you talk."), true,
                                 new QVToggle(false));
    for (QWidget* row : {plain, wordy, last})
        card->body()->addWidget(row);
    column.layout->addWidget(card);
    column.finish();
    EXPECT_GT(wordy->height(), last->height() + 10); // more lines, taller row
    const QImage image = column.stage->render(2);
    test::keep(image, QStringLiteral("settingsrows@2"));
    const auto bottomOf = [&](QWidget* row, qreal dy) {
        // row->height() is the edge just below the row, so a negative dy looks inside it: -0.75 at
        // ratio 2 truncates to the second device row from the bottom.
        const QPoint at = row->mapTo(column.root, QPoint(row->width() / 2, row->height())) + QPoint(10, 10);
        return pixel(image, at.x(), at.y() + dy);
    };
    EXPECT_EQ(bottomOf(plain, -0.75), Theme::line);
    EXPECT_EQ(bottomOf(wordy, -0.75), Theme::line);
    EXPECT_EQ(bottomOf(last, -0.75), Theme::card);
    // the divider spans the row, which stops at the card's inner padding
    EXPECT_EQ(plain->width(), 400 - 40 - 36);
    // a control without a name of its own is named by its row
    EXPECT_EQ(plain->findChild<QVToggle*>()->accessibleName(), QStringLiteral("Sounds"));
}

TEST(StatBand, CellsShareTheWidthWithDashedRulesBetweenAndMarkersOnlyWhereHighlighted) {
    Column column(480);
    auto* band = new StatBand({{QStringLiteral("1,204"), QStringLiteral("WORDS"), false},
                               {QStringLiteral("38"), QStringLiteral("DICTATIONS"), true},
                               {QStringLiteral("142"), QStringLiteral("WPM"), false}});
    column.layout->addWidget(band);
    column.finish();
    const QImage image = column.stage->render(2);
    test::keep(image, QStringLiteral("statband@2"));
    const QRect face = band->face()->geometry().translated(band->pos() + QPoint(10, 10));
    const qreal cell = face.width() / 3.0;
    // Each step of 0.5 is one device pixel at ratio 2. A column counts as rule once more than 10
    // of its pixels match, which dashes reach despite their gaps while a stray match does not.
    int dashed = 0; // count the columns of dashed rule along a line through the cells' captions
    for (qreal x = face.left() + 4; x < face.right() - 4; x += 0.5) {
        int inked = 0;
        for (qreal y = face.top() + 4; y < face.bottom() - 4; y += 0.5)
            inked += pixel(image, x, y) == Theme::line;
        dashed += inked > 10;
    }
    EXPECT_EQ(dashed, 2 * 2); // two rules, each 1.5 wide: two half-pixel columns at this ratio... per rule
    // the marker shows behind the highlighted figure only, 8 past its left edge
    const qreal valueTop = face.top() + 16 + 4;
    // The figure starts 18 into its cell, so 4 left of it lies in the middle of the 8 that the
    // marker reaches out.
    EXPECT_EQ(pixel(image, face.left() + cell + 18 - 4, valueTop), Theme::yellow);
    EXPECT_NE(pixel(image, face.left() + 18 - 4, valueTop), Theme::yellow);
    EXPECT_EQ(band->height() - band->face()->height(), 16);

    // A band with one figure has no neighbour to be parted from, so a scan along a row near its
    // bottom meets no rule colour.
    Column single(300);
    auto* alone = new StatBand({{QStringLiteral("7"), QStringLiteral("DAYS"), false}});
    single.layout->addWidget(alone);
    single.finish();
    const QImage one = single.stage->render(2);
    const QRect f = alone->face()->geometry().translated(alone->pos() + QPoint(10, 10));
    for (qreal x = f.left() + 4; x < f.right() - 4; x += 0.5)
        EXPECT_NE(pixel(one, x, f.bottom() - 6), Theme::line) << x;
}

TEST(GroupHeader, RuleRunsToTheEdgeWithoutACountAndStopsBeforeOne) {
    Column column(360);
    auto* bare = new GroupHeader(QStringLiteral("TODAY"), std::nullopt);
    auto* counted = new GroupHeader(QStringLiteral("YESTERDAY"), QStringLiteral("12 ENTRIES"));
    column.layout->addWidget(bare);
    column.layout->addWidget(counted);
    column.finish();
    const QImage image = column.stage->render(2);
    test::keep(image, QStringLiteral("groupheaders@2"));
    const auto ruleAt = [&](QWidget* header, qreal x) {
        // With 24 kept above and 4 below, the rule runs through the middle of what remains: 24 + 8
        // = 32 down for a header 44 high.
        const qreal y = header->y() + 10 + 24 + (header->height() - 24 - 4) / 2.0;
        return pixel(image, 10 + x, y);
    };
    EXPECT_EQ(ruleAt(bare, 355), Theme::line);
    EXPECT_NE(ruleAt(counted, 355), Theme::line);
    EXPECT_EQ(ruleAt(counted, 200), Theme::line);
}

TEST(UCardsGrid, AlignsTopsAndIsAsTallAsItsTallestCard) {
    Column column(600);
    auto* grid = new UCardsGrid();
    auto* low = new ToyCard(QMarginsF(18, 16, 18, 16), 0);
    low->body()->addWidget(new CardTitle(QStringLiteral("Light")));
    auto* tall = new ToyCard(QMarginsF(18, 16, 18, 16), 0);
    tall->body()->addWidget(new CardTitle(QStringLiteral("Flash")));
    tall->body()->addWidget(new CardNote(QStringLiteral("A longer note\nover\nseveral lines")));
    // A card that may grow downwards (the style cards) takes the row's height.
    auto* stretchy = new ToyCard(QMarginsF(18, 16, 18, 16), 0);
    stretchy->body()->addWidget(new CardTitle(QStringLiteral("Pro")));
    stretchy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    grid->addCard(low);
    grid->addCard(tall);
    grid->addCard(stretchy);
    column.layout->addWidget(grid);
    column.finish();
    EXPECT_EQ(low->y(), tall->y());
    EXPECT_EQ(stretchy->y(), tall->y());
    // The tops line up, but a card with the ordinary size policy keeps its own height; the one set
    // to Expanding is drawn out to the row's.
    EXPECT_LT(low->height(), tall->height());
    EXPECT_EQ(grid->height(), tall->height());
    EXPECT_EQ(stretchy->height(), tall->height());
    EXPECT_EQ(tall->x() - (low->x() + low->width()), 12);
    // Two gaps of 12 leave 576 of the 600, so each of the three cards gets 192.
    EXPECT_EQ(low->width(), stretchy->width()) << "the cards share the row alike";
}

TEST(PaneHeader, SubtitleWrapsAndPushesContentDown) {
    Column narrow(240);
    auto* header =
        new PaneHeader(QStringLiteral("Advanced"),
                       QStringLiteral("Fine-tune how dictation is inserted, which language the app "
                                      "speaks, and where your recordings are kept."));
    narrow.layout->addWidget(header);
    narrow.finish();
    Column wide(900);
    // Takes the texts back from the first header, title first and subtitle second, so it relies on
    // the order of PaneHeader's KitLabel children.
    auto* same = new PaneHeader(header->findChildren<KitLabel*>()[0]->text(),
                                header->findChildren<KitLabel*>()[1]->text());
    wide.layout->addWidget(same);
    wide.finish();
    EXPECT_GT(header->height(), same->height());
    EXPECT_EQ(header->width(), 240);
}

} // namespace
} // namespace quorvel
