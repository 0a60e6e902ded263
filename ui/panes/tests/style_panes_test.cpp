// The Style and By-app panes: their texts as tables, both drawn at both ratios, and each click against
// the setting, the settings file and the action table.
#include "AppStylesView.h"
#include "PaneTestSupport.h"
#include "StyleTexts.h"
#include "StyleView.h"
#include "quorvel/kit/SegControl.h"

#include <QLabel>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// The previews differ only where the style does: lower case and a comma when casual, "!" when
// excited, the long fully punctuated form when formal.
TEST(StyleTexts, EachPreviewShowsWhatItsStyleChanges) {
    // One row a style, with the three texts written out in full, so any change of wording has to
    // be made here as well.
    struct Case {
        WritingStyle style;
        const char16_t* title;
        const char16_t* blurb;
        const char16_t* sample;
    };
    const Case cases[] = {
        {WritingStyle::general, u"General", u"Clean, clear writing. The everyday default.",
         u"The printer is out of blue ink again. Could you grab some on the way?"},
        {WritingStyle::casual, u"Casual", u"Relaxed and friendly, like a quick message.",
         u"the printer's out of blue ink again, can you grab some on the way?"},
        {WritingStyle::excited, u"Excited", u"Upbeat, with a little energy.",
         u"The printer's out of blue ink again! Could you grab some on the way?"},
        {WritingStyle::formal, u"Formal", u"Polished and professional, fully punctuated.",
         u"The printer has run out of blue ink again. Could you please pick some up on your way?"},
    };
    // Ties the table to the enum: a style added without a row here stops the test before the loop.
    ASSERT_EQ(std::size(cases), WritingStyles::allCases.size());
    for (const auto& c : cases) {
        const auto p = StyleTexts::preview(c.style);
        EXPECT_EQ(p.title, QString::fromUtf16(c.title));
        EXPECT_EQ(p.blurb, QString::fromUtf16(c.blurb));
        EXPECT_EQ(p.sample, QString::fromUtf16(c.sample));
    }
}

TEST(StyleTexts, TheChoiceBarAndTheCategories) {
    QStringList labels;
    for (const auto& choice : StyleTexts::choices)
        labels << StyleTexts::choiceLabel(choice);
    // The order matters as much as the words: a label's place is the segment number that the
    // by-app test clicks, 0 for "Use default" up to 4 for "Formal".
    EXPECT_EQ(labels, (QStringList{u"Use default"_s, u"General"_s, u"Casual"_s, u"Excited"_s, u"Formal"_s}));
    // indexOf() has to be the inverse of the list. If the two drifted apart, a bar would mark
    // another segment than the style that is stored.
    for (std::size_t i = 0; i < StyleTexts::choices.size(); ++i)
        EXPECT_EQ(AppStylesView::indexOf(StyleTexts::choices[i]), int(i));
    EXPECT_EQ(StyleTexts::byAppSubtitle(WritingStyle::general),
              u"Give an app category its own style. Everything else uses your default (General)."_s);
    EXPECT_TRUE(StyleTexts::byAppSubtitle(WritingStyle::excited).endsWith(u" (Excited)."_s));
    // The separator must occur, so each category names at least two examples or parts.
    for (AppCategory category : AppCategories::allCases)
        EXPECT_TRUE(StyleTexts::examples(category).contains(u" · "_s))
            << AppCategories::rawValue(category).toStdString();
}

class StylePanesTest : public ::testing::Test {
protected:
    // Runs after both members are built and before a test makes its view, so the log sees every
    // click from the first one on.
    StylePanesTest() { log.install(*rig.state); }
    // Reads the file again on each call, so a check sees what is on disk at that moment. With
    // exceptions turned off, text that does not parse gives a discarded value instead of throwing
    // here.
    nlohmann::json settings() const {
        return nlohmann::json::parse(
            test::readAll(rig.folder.path() + u"/config/settings.json"_s).toStdString(), nullptr, false);
    }

    test::StateRig rig;
    test::ActionLog log;
};

TEST_F(StylePanesTest, AStyleCardMakesItsStyleTheDefault) {
    auto* view = new StyleView(*rig.state);
    test::PaneStage page(view);
    const QImage general = page.shot(u"style-general"_s);
    EXPECT_EQ(view->note()->sentence(), StyleTexts::preview(WritingStyle::general).sample);
    // Exactly one card is selected at the start, the one for General, the default of a fresh
    // state.
    for (WritingStyle style : WritingStyles::allCases)
        EXPECT_EQ(view->card(style)->isSelected(), style == WritingStyle::general);
    // The four cards share the row: one width, one height, 12 apart.
    const QRect first = view->card(WritingStyle::general)->geometry();
    // QRect::right() is the last column inside, hence the extra 1 in the gap: a first card ending
    // at column 170 and a second starting at 183 are 183 - 170 - 1 = 12 apart. For the same reason
    // the last card ends at paneWidth - 1.
    const QRect second = view->card(WritingStyle::casual)->geometry();
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(second.left() - first.right() - 1, 12);
    EXPECT_EQ(view->card(WritingStyle::formal)->geometry().right(), test::paneWidth - 1);
    // The note: at least 104 high below its 16-high bar, an ink outline, a hard shadow 4 right and down.
    const QRect note = page.placeOf(view->note());
    // The height adds up from the bar (16), the paper (at least 104) and 24 below it. The samples
    // follow the same sum: 8 down is the middle of the bar, 16 + 60 is inside the paper, and
    // bottom - 24 + 3 is the third row under the paper, within the shadow of 4.
    EXPECT_GE(note.height(), 16 + 104 + 24);
    EXPECT_TRUE(test::near(test::pixel(general, note.center().x(), note.top() + 8), Theme::stickyBar, 6));
    EXPECT_TRUE(
        test::near(test::pixel(general, note.center().x(), note.top() + 16 + 60), Theme::stickyNote, 6));
    EXPECT_TRUE(test::near(test::pixel(general, note.center().x(), note.bottom() - 24 + 3), Theme::ink, 40));

    test::click(view->card(WritingStyle::formal));
    // State, file and log are checked before settling, as the click itself has to change all
    // three. The view's note and selection are read only afterwards.
    EXPECT_EQ(rig.state->defaultStyle(), WritingStyle::formal);
    EXPECT_EQ(settings().value("qv.defaultStyle", ""), "Formal");
    EXPECT_EQ(log.calls, QStringList{u"setDefaultStyle(Formal)"_s});
    test::settle();
    EXPECT_EQ(view->note()->sentence(), StyleTexts::preview(WritingStyle::formal).sample);
    EXPECT_TRUE(view->card(WritingStyle::formal)->isSelected());
    EXPECT_FALSE(view->card(WritingStyle::general)->isSelected());
    page.shot(u"style-formal"_s);

    // Clicking the selected card saves and tells again.
    test::click(view->card(WritingStyle::formal));
    // Choosing the current style is not skipped as "no change": the second click adds a second
    // call to the log.
    EXPECT_EQ(log.count(u"setDefaultStyle(Formal)"_s), 2);

    // A change made elsewhere moves the selection and the note.
    rig.state->setDefaultStyle(WritingStyle::casual);
    // The change comes from the state and not from a card, so the view has to be listening to the
    // state to pass.
    test::settle();
    EXPECT_TRUE(view->card(WritingStyle::casual)->isSelected());
    EXPECT_EQ(view->note()->sentence(), StyleTexts::preview(WritingStyle::casual).sample);
}

TEST_F(StylePanesTest, HoveringAnotherCardTintsItOnly) {
    auto* view = new StyleView(*rig.state);
    test::PaneStage page(view);
    // Renders the stage anew on each call, so a hover has to be settled before the fill is read.
    // The sample lies 6 in from the lower left corner of the card.
    const auto fillOf = [&](WritingStyle style) {
        const QImage image = page.stage().render(1);
        const QRect at = page.placeOf(view->card(style));
        return test::pixel(image, at.left() + 6, at.bottom() - 6);
    };
    EXPECT_TRUE(test::near(fillOf(WritingStyle::excited), Theme::card, 3));
    test::hover(*view->card(WritingStyle::excited), true);
    test::settle();
    // A hovered card that is not selected is filled 55% of the way from the card colour to the
    // alternate one; the selected card has the full alternate colour and keeps it.
    EXPECT_TRUE(test::near(fillOf(WritingStyle::excited), detail::lerp(Theme::card, Theme::alt, 0.55), 3));
    test::hover(*view->card(WritingStyle::general), true);
    test::settle();
    EXPECT_TRUE(test::near(fillOf(WritingStyle::general), Theme::alt, 3))
        << "the selected card keeps its look";
}

TEST_F(StylePanesTest, ACategoryTakesAStyleOrTheDefault) {
    auto* view = new AppStylesView(*rig.state);
    test::PaneStage page(view);
    page.shot(u"apps-initial"_s);
    // On first start every category has its own style.
    EXPECT_EQ(view->bar(AppCategory::messaging)->selection(), AppStylesView::indexOf(WritingStyle::casual));
    // The bars are compared by segment number, so the style goes through indexOf() first.
    EXPECT_EQ(view->bar(AppCategory::mail)->selection(), AppStylesView::indexOf(WritingStyle::formal));

    // "Use default" on Mail: the entry goes, is saved, and the table is told with no style.
    test::click(view->bar(AppCategory::mail)->segment(0));
    // The default is stored as the absence of an entry, not as a copy of today's default. The
    // category therefore resolves to whatever the default style is, as the last check of this
    // group shows.
    EXPECT_FALSE(rig.state->categoryStyles().contains(AppCategory::mail));
    EXPECT_FALSE(settings()["qv.categoryStyles"].contains("Mail"));
    EXPECT_EQ(log.calls, QStringList{u"setCategoryStyle(Mail, default)"_s});
    EXPECT_EQ(view->bar(AppCategory::mail)->selection(), 0);
    EXPECT_EQ(rig.state->resolvedStyle(AppCategory::mail), rig.state->defaultStyle());

    // "Formal" on Messages & chat, on that card only.
    test::click(view->bar(AppCategory::messaging)->segment(4));
    // Segment 4 is Formal, counting "Use default" as 0. at() throws if the click left no entry.
    EXPECT_EQ(rig.state->categoryStyles().at(AppCategory::messaging), WritingStyle::formal);
    EXPECT_EQ(settings()["qv.categoryStyles"].value("Messages & chat", ""), "Formal");
    // Only the last call is compared, because the log still holds the one for Mail.
    EXPECT_EQ(log.calls.back(), u"setCategoryStyle(Messages & chat, Formal)"_s);
    EXPECT_EQ(view->bar(AppCategory::docs)->selection(), AppStylesView::indexOf(WritingStyle::general));
    test::settle();
    page.shot(u"apps-picked"_s);

    // The bar spans the card, its five segments alike; the subtitle follows the default style.
    SegControl* bar = view->bar(AppCategory::social);
    // The card leaves 16 on either side of the bar. Segment rectangles have fractional widths, so
    // they are compared with a small tolerance.
    EXPECT_EQ(bar->width(), test::paneWidth - 2 * 16);
    EXPECT_NEAR(bar->segmentRect(0).width(), bar->segmentRect(4).width(), 0.01);
    rig.state->setDefaultStyle(WritingStyle::excited);
    // A label waiting for deleteLater() is still found by findChildren(), and its old text would
    // fail the second check below. This carries out such deletions first.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList texts;
    for (const QLabel* label : view->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(StyleTexts::byAppSubtitle(WritingStyle::excited)));
    EXPECT_FALSE(texts.contains(StyleTexts::byAppSubtitle(WritingStyle::general)));
}

TEST_F(StylePanesTest, ANarrowPaneCutsTheExamplesOnOneLine) {
    auto* view = new AppStylesView(*rig.state);
    test::PaneStage page(view);
    // The height is asked for at the same narrow width, so the page gets the room it needs at 330
    // and only the width is tight.
    page.stage().layout(QSize(330, view->heightForWidth(330)));
    // Found by the full example text, even though the drawn line is cut.
    auto* examples = test::named<QWidget>(*view, StyleTexts::examples(AppCategory::messaging));
    ASSERT_NE(examples, nullptr);
    EXPECT_LT(examples->height(), 20) << "one line";
    test::keepScreenshot(page.stage().render(2), u"pane-apps-narrow@2x"_s);
}

} // namespace
} // namespace quorvel
