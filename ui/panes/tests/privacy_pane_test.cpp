// The Data & privacy pane: the flow layout's rows, the headline's fixed line height, texts that speak
// of this computer, "Delete everything" reaching the action table only through the window's
// confirmation, and the pane's look at both pixel ratios in a wide and a narrow column.
#include "FlowLayout.h"
#include "PaneTestSupport.h"
#include "PrivacyPane.h"
#include "RootView.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/ToyButton.h"
#include "quorvel/panes/Panes.h"
#include "quorvel/shell/MainWindow.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// Frames as "x,y wxh" in order, then the size: one line a case.
QString dump(const FlowLayout::Arrangement& a) {
    // Empty input leaves `parts` empty, so the join adds nothing and the result starts with the
    // space before the bar, as in " | 300x0". Whole numbers print without decimals, so 100.0 reads
    // "100" and the expected strings can stay short.
    QStringList parts;
    for (const QRectF& f : a.frames)
        parts << u"%1,%2 %3x%4"_s.arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
    return parts.join(u"; "_s) + u" | %1x%2"_s.arg(a.size.width()).arg(a.size.height());
}

// Every case runs with a spacing of 9, across and down. 100 + 9 + 191 is exactly 300 and stays on
// the row; with 192 the sum is 301, so the item moves to y = 20 + 9 = 29 and the height becomes 29
// + 20 = 49.
TEST(FlowLayoutTest, RowsFillLeftToRightAndWrapWhereTheNextItemWouldPassTheEdge) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        // No value means unbounded: nothing wraps and the size is that of the content, 0x0 when
        // empty. A given width is reported back as it is, even with no items or with one that
        // overhangs it.
        std::optional<qreal> width;
        const char* expected;
    };
    // In the 220 wide case 100 + 9 + 100 = 209 fits and 150 more does not. The next row starts
    // below the tallest item of the first, at 35 + 9 = 44, and ends at 54.
    const Case cases[] = {
        {"nothing, bounded", {}, 300, " | 300x0"},
        {"nothing, unbounded", {}, std::nullopt, " | 0x0"},
        {"one row", {{100, 20}, {50, 30}}, 300, "0,0 100x20; 109,0 50x30 | 300x30"},
        {"exactly full", {{100, 20}, {191, 20}}, 300, "0,0 100x20; 109,0 191x20 | 300x20"},
        {"one over: wraps", {{100, 20}, {192, 20}}, 300, "0,0 100x20; 0,29 192x20 | 300x49"},
        {"rows as tall as their tallest",
         {{100, 20}, {100, 35}, {150, 10}},
         220,
         "0,0 100x20; 109,0 100x35; 0,44 150x10 | 220x54"},
        {"too wide alone: its own row, overhanging",
         {{50, 20}, {400, 20}, {50, 20}},
         300,
         "0,0 50x20; 0,29 400x20; 0,58 50x20 | 300x78"},
        {"unbounded: one row as wide as the items",
         {{100, 20}, {192, 20}},
         std::nullopt,
         "0,0 100x20; 109,0 192x20 | 301x20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump(FlowLayout::arrange(c.sizes, c.width, 9)), QString::fromUtf8(c.expected)) << c.name;
}

// The static headline and chip texts are added by hand, so they are checked whether or not a
// QLabel carries them.
TEST(PrivacyPaneTextTest, EveryTextSpeaksOfThisComputer) {
    test::StateRig rig;
    PrivacyPane pane(*rig.state);
    QStringList texts{PrivacyPane::headline()};
    texts << PrivacyPane::chips();
    for (QLabel* label : pane.findChildren<QLabel*>())
        texts << label->text();
    // Joining by line breaks keeps the end of one text and the start of the next from forming a
    // listed word. The search respects case, so "machine" does not count as "Mac".
    const QString all = texts.join(u'\n');
    for (const char* foreign : {"Mac", "Apple", "Dock", "System Settings", "⌘"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(foreign))) << foreign << " in\n" << all.toStdString();
    EXPECT_TRUE(all.contains(u"this computer"_s));
    EXPECT_EQ(PrivacyPane::chips().size(), 4);
    for (const QString& chip : PrivacyPane::chips())
        EXPECT_TRUE(chip.startsWith(u"\u2713 "_s)) << chip.toStdString();
}

// The log is not connected here; a test that looks at actions has to install it on the state
// first.
struct PrivacyPaneTest : testing::Test {
    test::StateRig rig;
    test::ActionLog actions;
};

TEST_F(PrivacyPaneTest, DeleteEverythingAsksInTheWindowAndOnlyConfirmingRunsTheActionOnce) {
    actions.install(*rig.state);
    // Declared before the window, so the views outlive it.
    PaneViews views;
    installPanes(views, PaneServices{.state = *rig.state});
    MainWindow window(*rig.state, views, nullptr);
    window.resize(MainWindow::fixedSize);
    window.show();
    rig.state->setPane(Pane::privacy);
    // Lets the switch to the privacy pane take effect before the button is looked up by its name.
    QCoreApplication::processEvents();
    auto* button = test::named<ToyButton>(window, u"Delete everything"_s);
    ASSERT_NE(button, nullptr);

    test::click(button);
    // Asserted, not expected, because the next lines dereference the request. The click has only
    // put a request into the state; the action hangs on the dialog's confirm button.
    ASSERT_TRUE(rig.state->confirm());
    EXPECT_EQ(rig.state->confirm()->title, u"Erase everything on this computer?"_s);
    EXPECT_EQ(rig.state->confirm()->message,
              u"Clears every saved recording and your entire history. This can't be undone, and since "
              u"nothing ever left this computer, it's the only copy."_s);
    EXPECT_EQ(rig.state->confirm()->confirmLabel, u"Delete everything"_s);
    EXPECT_EQ(rig.state->confirm()->confirmKind, ToyButtonKind::danger);
    EXPECT_TRUE(actions.take().isEmpty()) << "asking deletes nothing";
    test::settle();
    // Looked up after settling, since the dialog is the window's answer to the request in the
    // state.
    ConfirmDialogView* dialog = window.root()->confirmDialog();
    ASSERT_NE(dialog, nullptr);
    test::keepScreenshot(window.grab().toImage(), u"pane-privacy-confirm"_s);

    test::click(dialog->cancelButton());
    EXPECT_FALSE(rig.state->confirm());
    EXPECT_TRUE(actions.take().isEmpty()) << "Cancel deletes nothing";

    // A second round from the start. The dialog is fetched again from the root, as the earlier
    // pointer belongs to the one Cancel dismissed.
    test::click(button);
    test::settle();
    test::click(window.root()->confirmDialog()->confirmButton());
    EXPECT_FALSE(rig.state->confirm());
    // Comparing the whole list proves both that the action ran and that it ran once.
    EXPECT_EQ(actions.take(), QStringList{u"deleteAllData()"_s});
}

TEST_F(PrivacyPaneTest, LooksAsDrawnWideAndNarrowAtBothRatios) {
    auto* pane = new PrivacyPane(*rig.state);
    test::PaneStage stage(pane);
    // The search covers all descendants, so a count of 4 also means that no chip has child widgets
    // of its own. The loops below rely on this to treat neighbours in the list as neighbouring
    // chips.
    const QList<QWidget*> chips = pane->chipsRow()->findChildren<QWidget*>();
    ASSERT_EQ(chips.size(), 4);
    // Wide enough for all four: one row, 9 apart, tops aligned.
    int oneRow = 3 * 9;
    for (QWidget* chip : chips)
        oneRow += chip->sizeHint().width();
    // Chip widths depend on the font, so the width for one row is added up from the size hints
    // plus three gaps, and the pane is never made narrower than its usual width.
    stage.relayout(std::max(oneRow, test::paneWidth));
    for (int i = 1; i < chips.size(); ++i) {
        EXPECT_EQ(chips[i]->y(), chips[0]->y());
        EXPECT_EQ(chips[i]->x(), chips[i - 1]->x() + chips[i - 1]->width() + 9);
    }
    stage.relayout();
    const QImage wide = stage.shot(u"privacy"_s, 2);
    // The 0 BYTES card: ink, rounded by 14, with a light shadow 3 to the right and below.
    QWidget* card = nullptr;
    // The card is reached through its label: the parent of the "0 BYTES" text is the widget whose
    // corners and shadow are sampled.
    for (QWidget* w : pane->findChildren<QWidget*>())
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text() == u"0 BYTES"_s)
            card = w->parentWidget();
    ASSERT_NE(card, nullptr);
    // QRect::bottom() is the last row inside the card, so bottom + 2 is the second row below it,
    // within the 3 of shadow. The point 1,1 lies about 18.4 from the corner's centre at 14,14,
    // more than the radius of 14, so the card behind shows there.
    const QRect cardFrame = stage.placeOf(card);
    EXPECT_TRUE(test::near(test::pixel(wide, cardFrame.center().x(), cardFrame.top() + 1), Theme::ink, 10));
    EXPECT_TRUE(
        test::near(test::pixel(wide, cardFrame.center().x(), cardFrame.bottom() + 2), Theme::line, 10));
    EXPECT_TRUE(test::near(test::pixel(wide, cardFrame.left() + 1, cardFrame.top() + 1), Theme::card, 10))
        << "the corner is rounded";
    // Two headline lines, 33.6 each.
    QWidget* headline = test::named(*pane, u"Everything you said today stayed on this computer."_s);
    ASSERT_NE(headline, nullptr);
    // 2 * 33.6 is 67.2, which rounds up to a height of 68.
    EXPECT_EQ(headline->height(), qCeil(2 * PrivacyPane::headlineLineHeight));

    // Narrow: the chips wrap into rows 9 apart, each starting at the leading edge; the headline wraps
    // onto more lines of the same height.
    stage.relayout(300);
    // At 300 wide the chips need three rows or more, so the row widget must be at least three chip
    // heights and two gaps tall.
    EXPECT_GE(pane->chipsRow()->height(), 3 * chips[0]->height() + 2 * 9);
    stage.shot(u"privacy-narrow"_s, 2);
    int rows = 1;
    for (int i = 1; i < chips.size(); ++i) {
        // An equal y means the same row. Only the first chip of a new row is held against the
        // leading edge and the row above.
        if (chips[i]->y() == chips[i - 1]->y()) continue;
        ++rows;
        EXPECT_EQ(chips[i]->x(), 0);
        EXPECT_EQ(chips[i]->y(), chips[i - 1]->y() + chips[i - 1]->height() + 9);
    }
    EXPECT_GE(rows, 3);
    EXPECT_GT(headline->height(), qCeil(2 * PrivacyPane::headlineLineHeight));
    // The line count is recovered from the height: four lines take 134.4, so 135; 135 / 33.6
    // rounds to 4, which gives 135 again. A height of 150 would also round to 4 and fail the
    // comparison.
    const int lines = qRound(headline->height() / PrivacyPane::headlineLineHeight);
    EXPECT_EQ(headline->height(), qCeil(lines * PrivacyPane::headlineLineHeight)) << "whole lines of 33.6";
}

} // namespace
} // namespace quorvel
