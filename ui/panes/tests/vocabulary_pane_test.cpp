// The Vocabulary pane: its list edits as tables (adding, star ordering, removing), the star's shape,
// the pane drawn empty and full at both ratios, and its controls against the store, the file it saves
// and the action table.
#include "PaneTestSupport.h"
#include "PaneText.h"
#include "VocabularyEdits.h"
#include "VocabularyView.h"
#include "quorvel/kit/QVTextField.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::named;

// The identifier is built from n alone and the age is fixed, so two calls with the same n match by
// identifier whatever their words. Later tests rely on this: row(3, "").id equals the identifier
// of the row seeded as row(3, "Linus").
VocabRow row(int n, const char* word, bool starred = false) {
    return {QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), QString::fromUtf8(word), u"2d"_s, starred};
}

// "word*" for a starred row, in list order.
QString dump(const std::vector<VocabRow>& rows) {
    QStringList out;
    for (const VocabRow& r : rows)
        out << r.word + (r.starred ? u"*"_s : QString());
    // Rows are joined by one space, so a word that itself holds a space would read as two rows. An
    // empty list gives an empty string.
    return out.join(u' ');
}

TEST(VocabularyEdits, AWordIsTrimmedAndBlankDraftsAddNothing) {
    // Drafts are UTF-16 literals because one case is padded with a no-break space (U+00A0) and an
    // em space (U+2003), which must be trimmed like ordinary blanks. A blank draft gives no value
    // rather than an empty word.
    const struct {
        const char16_t* draft;
        std::optional<QString> word;
    } cases[] = {
        {u"Quorvel", u"Quorvel"_s},
        {u"  Ada Lovelace \n", u"Ada Lovelace"_s},
        {u"\t\u00a0Zürich\u2003", u"Zürich"_s},
        {u"", std::nullopt},
        {u"   \n\t ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VocabularyEdits::wordOf(QString::fromUtf16(c.draft)), c.word)
            << QString::fromUtf16(c.draft).toStdString();
    // Added at the end, "just now", not starred; the same word twice is two rows.
    auto rows = VocabularyEdits::added({row(1, "a", true)}, u"b"_s, QUuid::createUuid());
    rows = VocabularyEdits::added(rows, u"b"_s, QUuid::createUuid());
    EXPECT_EQ(dump(rows), u"a* b b"_s);
    EXPECT_EQ(rows[1].age, u"just now"_s);
    // The caller supplies the identifier, a fresh one per call, so two rows with the same word can
    // still be starred or removed separately.
    EXPECT_NE(rows[1].id, rows[2].id);
}

TEST(VocabularyEdits, StarringMovesToTheTopAndUnstarringStays) {
    // "b" starts out starred, so the cases also show that a newly starred row goes above the rows
    // already starred, not below them.
    const std::vector<VocabRow> five{row(1, "a"), row(2, "b", true), row(3, "c"), row(4, "d"), row(5, "e")};
    struct Case {
        const char* name;
        std::vector<VocabRow> rows;
        VocabRow toggled;
        std::optional<QString> after;
    };
    // The copy keeps the identifier of "c" and differs only in its word, so a matching identifier
    // alone is not enough for a toggle to be accepted.
    VocabRow changed = five[2];
    changed.word = u"changed"_s;
    const Case cases[] = {
        {"the third of five to the top", five, five[2], u"c* a b* d e"_s},
        {"the last to the top", five, five[4], u"e* a b* c d"_s},
        {"the first stays first", five, five[0], u"a* b* c d e"_s},
        {"unstarred in place", five, five[1], u"a b c d e"_s},
        {"a row that has changed since it was drawn", five, changed, std::nullopt},
        {"a row no longer listed", five, row(9, "z"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = VocabularyEdits::starToggled(c.rows, c.toggled);
        // A refused toggle has no list to dump, so the result is dereferenced only when it holds
        // one.
        EXPECT_EQ(rows ? std::optional(dump(*rows)) : std::nullopt, c.after);
    }
    // Starred, then unstarred: first it goes up, then it stays there.
    auto once = *VocabularyEdits::starToggled(five, five[3]);
    // The second toggle takes once[0], the row as the new list holds it with its star set. The old
    // five[3] is still the unstarred row and no longer describes what is listed.
    EXPECT_EQ(dump(*VocabularyEdits::starToggled(once, once[0])), u"d a b* c e"_s);
}

TEST(VocabularyEdits, RemovingTakesEveryRowOfThatIdentifierOnly) {
    // The first and third rows share identifier 1 under different words, so removing it must take
    // both and leave "b c". Identifier 7 is not in the list, and removing it leaves the four rows
    // as they were.
    const std::vector<VocabRow> rows{row(1, "a"), row(2, "b"), row(1, "again"), row(3, "c")};
    EXPECT_EQ(dump(VocabularyEdits::removed(rows, rows[0].id)), u"b c"_s);
    EXPECT_EQ(dump(VocabularyEdits::removed(rows, row(7, "x").id)), u"a b again c"_s);
}

TEST(StarShape, TenVerticesFromTheTopClockwise) {
    const QPainterPath star = starPath(QRectF(2, 2, 17, 17));
    ASSERT_EQ(star.elementCount(), 11); // moved to vertex 0, lines through 1 to 9, closed at vertex 0
    const QPointF centre(10.5, 10.5);
    for (int k = 0; k < 10; ++k) {
        // Qt's y axis points down, so -90 degrees is straight up and growing angles run clockwise:
        // k = 1 lies at -54 degrees, to the upper right.
        const double angle = (-90.0 + 36.0 * k) * M_PI / 180.0;
        // Even vertices are the outer points at half the side, 17 / 2 = 8.5. Odd ones are the
        // inner notches at 0.42 * 8.5 = 3.57.
        const double radius = k % 2 == 0 ? 8.5 : 0.42 * 8.5;
        const QPointF expected = centre + radius * QPointF(std::cos(angle), std::sin(angle));
        const QPointF got = star.elementAt(k);
        EXPECT_NEAR(got.x(), expected.x(), 1e-9) << k;
        EXPECT_NEAR(got.y(), expected.y(), 1e-9) << k;
    }
    EXPECT_EQ(QPointF(star.elementAt(0)), QPointF(10.5, 2)); // straight up
    // A wide rectangle: the smaller side rules.
    EXPECT_NEAR(starPath(QRectF(0, 0, 40, 10)).boundingRect().height(), 5 + 5 * std::cos(M_PI / 5), 1e-9);
}

// Drives a real view over the rig's state and store. The log is installed at construction, before
// any test body runs, while the view exists only after open(), so a test can seed the store first
// and have its rows there when the view is built.
class VocabularyPaneTest : public ::testing::Test {
protected:
    VocabularyPaneTest() { log.install(*rig.state); }
    VocabStore& store() { return rig.state->vocabulary(); }
    VocabularyView* open() {
        view = new VocabularyView(*rig.state, store());
        page = std::make_unique<test::PaneStage>(view);
        return view;
    }
    void type(const QString& text) {
        view->field()->lineEdit()->setText(text);
        // Delivers the events queued by the change, so the view has handled them before the next
        // step looks at it.
        QApplication::sendPostedEvents();
    }
    void submit() { QTest::keyClick(view->field()->lineEdit(), Qt::Key_Return); }
    QString savedFile() const { return rig.folder.path() + u"/data/vocabulary.json"_s; }

    test::StateRig rig;
    test::ActionLog log;
    VocabularyView* view = nullptr;
    // Declared last and so destroyed first, while the state and store that the view refers to are
    // still alive.
    std::unique_ptr<test::PaneStage> page;
};

TEST_F(VocabularyPaneTest, EmptyThenOneWordWithoutADivider) {
    open();
    const QImage empty = page->shot(u"vocabulary-empty"_s);
    EXPECT_NE(named(*view, VocabularyView::emptyText()), nullptr);
    EXPECT_TRUE(view->findChildren<QWidget*>(u"vocabulary-row"_s).isEmpty());

    type(u"  Quorvel  "_s);
    submit();
    EXPECT_EQ(dump(store().rows()), u"Quorvel"_s);
    EXPECT_EQ(view->field()->text(), QString()) << "the field is cleared";
    EXPECT_EQ(log.calls, QStringList{u"addVocabulary(Quorvel)"_s});
    test::settle(); // the empty text fades out as the word fades in
    // Widgets released with deleteLater() remain children of the view until this event is
    // delivered, and a lookup could still find them.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(*view, VocabularyView::emptyText()), nullptr);
    const QImage one = page->shot(u"vocabulary-one-word"_s);
    // The only row is the last: no rule along its bottom.
    const QList<QWidget*> rows = view->findChildren<QWidget*>(u"vocabulary-row"_s);
    ASSERT_EQ(rows.size(), 1);
    const QRect at = page->placeOf(rows[0]);
    // QRect::bottom() is the last pixel row inside the rectangle, which is where a divider would
    // show.
    EXPECT_FALSE(test::near(test::pixel(one, at.center().x(), at.bottom()), Theme::line, 4));
}

TEST_F(VocabularyPaneTest, ABlankDraftAddsNothingAndStays) {
    open();
    type(u"   "_s);
    // Adds through the button, where the test before it used the Return key.
    test::click(named(*view, u"Add to vocabulary"_s));
    EXPECT_TRUE(store().rows().empty());
    EXPECT_EQ(view->field()->text(), u"   "_s);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(VocabularyPaneTest, StarRemoveAndTheFileTheStoreSaves) {
    // Seeding goes straight to the store, not through the action table, so the log holds only what
    // the clicks below cause.
    store().setRows({row(1, "Ada"), row(2, "Grace"), row(3, "Linus"), row(4, "Margaret"), row(5, "Edsger")});
    open();
    page->shot(u"vocabulary-five-words"_s);

    test::click(named(*view, u"Star Linus"_s));
    EXPECT_EQ(dump(store().rows()), u"Linus* Ada Grace Margaret Edsger"_s);
    EXPECT_EQ(log.calls,
              QStringList{u"starVocabulary("_s + row(3, "").id.toString(QUuid::WithoutBraces) + u")"_s});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QImage starred = page->shot(u"vocabulary-starred"_s);
    // The star of the first row is gold.
    const QRect star = page->placeOf(named(*view, u"Unstar Linus"_s));
    EXPECT_TRUE(test::near(test::pixel(starred, star.center().x(), star.center().y()), Theme::gold, 12));

    // Remove asks first; cancelling changes nothing and calls nothing.
    log.calls.clear();
    test::click(named(*view, u"Remove Grace"_s));
    // The checks below dereference the optional, so the test has to stop here if no confirmation
    // was raised.
    ASSERT_TRUE(rig.state->confirm());
    EXPECT_EQ(rig.state->confirm()->title, u"Remove \"Grace\"?"_s);
    EXPECT_EQ(rig.state->confirm()->message, u"You can always add it back later."_s);
    EXPECT_EQ(rig.state->confirm()->confirmLabel, u"Remove"_s);
    EXPECT_EQ(rig.state->confirm()->confirmKind, ToyButtonKind::danger);
    // Clearing the confirmation without running its action is how the test cancels.
    rig.state->setConfirm(std::nullopt);
    EXPECT_EQ(dump(store().rows()), u"Linus* Ada Grace Margaret Edsger"_s);
    EXPECT_TRUE(log.calls.empty());

    test::click(named(*view, u"Remove Grace"_s));
    // Taken as a copy, because the next line clears the state's own confirmation and a reference
    // to it would dangle before the action runs.
    const auto confirm = *rig.state->confirm();
    rig.state->setConfirm(std::nullopt);
    confirm.action();
    EXPECT_EQ(dump(store().rows()), u"Linus* Ada Margaret Edsger"_s);
    EXPECT_EQ(log.calls,
              QStringList{u"removeVocabulary("_s + row(2, "").id.toString(QUuid::WithoutBraces) + u")"_s});

    // What the store writes: the rows in their order, read back by a store of its own.
    rig.state->flush();
    // Reads the saved file from disk, so the flush has to come first.
    VocabStore reread(savedFile(), rig.clock);
    EXPECT_EQ(dump(reread.rows()), u"Linus* Ada Margaret Edsger"_s);
}

TEST_F(VocabularyPaneTest, WordsAreShownAsTypedAndALongOneIsCut) {
    // The temporary string lives until the end of the full expression, and row() copies its
    // characters into a QString before then.
    store().setRows({row(1, "<b>bold</b> &amp;"), row(2, std::string(120, 'W').c_str()), row(3, "Ada")});
    open();
    const QImage shot = page->shot(u"vocabulary-long-word"_s);
    auto* markup = named<PaneText>(*view, u"<b>bold</b> &amp;"_s);
    ASSERT_NE(markup, nullptr) << "the word's text as typed";
    auto* longWord = named<PaneText>(*view, QString(120, u'W'));
    ASSERT_NE(longWord, nullptr);
    EXPECT_TRUE(longWord->isCut());
    // Its row keeps the age, the star and the remove button inside the card.
    const QRect remove = page->placeOf(named(*view, u"Remove "_s + QString(120, u'W')));
    EXPECT_LE(remove.right(), test::paneWidth + 16);
    // A lower bound on the width as well, since a button squeezed to almost nothing would also
    // pass the right-edge check.
    EXPECT_GT(remove.width(), 20);
    EXPECT_EQ(longWord->height(), markup->height()) << "one line";
    (void)shot;
}

} // namespace
} // namespace quorvel
