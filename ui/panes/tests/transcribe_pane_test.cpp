// The transcribe pane offscreen: the drop zone takes a local file by drop or by the file dialog, the
// list follows the store (running rows with their progress, finished ones openable and deletable after
// a confirmation), and an opened transcript's panel copies and exports. The dialogs are stand-ins that
// answer as a user would; every look is rendered to build/screenshots.
#include "CoreTestSupport.h"
#include "KitTestSupport.h"
#include "ShellTestSupport.h"
#include "TranscribeDropZone.h"
#include "TranscribeParts.h"
#include "TranscribeView.h"
#include "TranscriptPanel.h"
#include "TranscriptRowView.h"
#include "quorvel/kit/IconButton.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

class TranscribePaneTest : public ::testing::Test {
protected:
    TranscribePaneTest() {
        // Starts from the mock actions and replaces just the two this pane is tested on, so that
        // their arguments are recorded. The set is complete before it is moved into the state.
        EngineActions actions = EngineActions::mock(state(), nullptr);
        actions.transcribeFile = [this](const std::optional<QUrl>& file) { given.push_back(file); };
        actions.copyText = [this](const QString& text) { copied.push_back(text); };
        state().setActions(std::move(actions));
        dialogs.chooseFile = [this](QWidget*) {
            ++fileDialogs;
            return chosenFile;
        };
        dialogs.chooseExportPath = [this](QWidget*, const QString& proposed) {
            proposedNames.push_back(proposed);
            return exportPath;
        };
    }

    AppState& state() { return *rig.state; }
    TranscriptStore& store() { return state().transcripts(); }

    QUuid finished(const QString& name, const QString& text, double seconds,
                   const QString& language = u"English"_s) {
        // Takes the same two steps as a real transcription: begun with length 0, then completed
        // with its text and length. The id from begin() is what ties them together.
        const QUuid id = store().begin(name, 0, language);
        store().complete(id, text, seconds);
        return id;
    }
    QUuid running(const QString& name, double progress) {
        // Never completed, so the item stays in its running state for as long as the test wants.
        const QUuid id = store().begin(name, 0, u"English"_s);
        store().updateProgress(id, progress);
        return id;
    }

    // The pane as the page column shows it: 716 wide (780 less the column's padding).
    std::unique_ptr<TranscribeView> makeView() {
        // The caller owns the view, and as a local of the test it is gone before the fixture's
        // state, which it refers to.
        auto view = std::make_unique<TranscribeView>(state(), rig.clock, dialogs);
        view->resize(716, 900);
        view->show();
        settle(*view);
        return view;
    }
    static void settle(QWidget& view) {
        // Layout changes pass through nested widgets by posted events, so the queue is worked off
        // several times before a height is read.
        for (int i = 0; i < 4; ++i)
            QApplication::sendPostedEvents();
        test::settle();
        // Keeps the width and gives the view all the height it asks for, as a scrolling page
        // would. Where a widget has no height for its width, heightForWidth() is -1 and the size
        // hint decides. The new size needs one more round of events.
        view.resize(view.width(), std::max(view.heightForWidth(view.width()), view.sizeHint().height()));
        QApplication::sendPostedEvents();
    }
    static QImage shot(QWidget& view, const QString& name) {
        // Settling may resize the view, so it comes before the image is created in the view's
        // size.
        settle(view);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; the fill gives whatever the view leaves unpainted a
        // known colour.
        image.fill(Theme::card);
        view.render(&image);
        test::keepScreenshot(image, name);
        return image;
    }
    static void click(QWidget* widget, QPoint at = {}) {
        // Sends the click straight to `widget`, even if something covers it. A null point stands
        // for the centre, so the corner 0,0 cannot be asked for.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }
    // A click where `widget` is on screen: it reaches whatever lies on top there, as a pointer's would.
    static void clickOver(QWidget* widget, std::optional<QPoint> point = {}) {
        QWidget* window = widget->window();
        const QPoint at = widget->mapTo(window, point.value_or(widget->rect().center()));
        // childAt() gives the topmost visible child at that point, which may be an overlay and not
        // `widget`. The point is then mapped into that child's own coordinates.
        QWidget* top = window->childAt(at);
        // Leaves only this helper when it fails, not the test that called it; the failure is still
        // recorded.
        ASSERT_TRUE(top);
        click(top, top->mapFrom(window, at));
    }
    static void drop(QWidget* target, const QList<QUrl>& urls, bool* accepted = nullptr) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        // Follows the order of a real drag: enter first, and the drop only if the target accepted
        // it. Both events point to `data`, which is fine because sendEvent() returns after they
        // have been handled.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        // Written before the early return, so the caller learns of a refusal too.
        if (accepted) *accepted = enter.isAccepted();
        if (!enter.isAccepted()) return;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
    }

    test::StateRig rig;
    TranscribeDialogs dialogs;
    // What each recorder was given, in order of the calls. Tests compare sizes as well as
    // contents, so a second call that should not happen is noticed.
    std::vector<std::optional<QUrl>> given;
    std::vector<QString> copied;
    int fileDialogs = 0;
    // Empty means that the user cancelled the dialog; the same holds for `exportPath`.
    std::optional<QUrl> chosenFile;
    std::vector<QString> proposedNames;
    std::optional<QString> exportPath;
};

TEST_F(TranscribePaneTest, AnEmptyListShowsTheDropZoneAndItsNote) {
    auto view = makeView();
    EXPECT_TRUE(view->rows().empty());
    EXPECT_FALSE(view->panel());
    QStringList texts;
    // Hidden labels are left out, as the question is what the user sees. isVisibleTo() judges
    // visibility within the view alone.
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->isVisibleTo(view.get())) texts << label->text();
    for (const QString& text :
         {u"Transcribe"_s, u"Drop audio or video here"_s, u"or"_s, u"Transcriptions"_s,
          u"No transcriptions yet. Drop an audio or video file above and it lands here."_s})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    QStringList chips;
    // Compared as a whole list, so the order of the chips counts and an extra one fails.
    for (OutlinedChip* chip : view->dropZone()->findChildren<OutlinedChip*>())
        chips << chip->text();
    EXPECT_EQ(chips, (QStringList{u"M4A"_s, u"MP3"_s, u"WAV"_s, u"MP4"_s, u"MOV"_s}));
    EXPECT_EQ(view->dropZone()->browseButton()->text(), u"Browse files…"_s);

    const QImage image = shot(*view, u"transcribe-empty"_s);
    // Taken after shot(), which settles the view and can still move or resize the zone. The same
    // rectangle serves for the hovered picture.
    const QRect zone = view->dropZone()->geometry();
    EXPECT_TRUE(test::near(image.pixelColor(zone.left() + 30, zone.center().y()), Theme::alt))
        << "the zone at rest";
    test::hover(*view->dropZone(), true);
    const QImage lit = shot(*view, u"transcribe-empty-hovered"_s);
    EXPECT_TRUE(test::near(lit.pixelColor(zone.left() + 30, zone.center().y()), Theme::dropHover));
}

TEST_F(TranscribePaneTest, ADropHandsOnTheFirstLocalFileOnly) {
    auto view = makeView();
    TranscribeDropZone* zone = view->dropZone();
    bool accepted = false;
    // All three are local and readable by their endings, so the only thing that sets the first
    // apart is its place in the list.
    const QList<QUrl> three{QUrl::fromLocalFile(u"/tmp/a meeting.m4a"_s),
                            QUrl::fromLocalFile(u"/tmp/b.wav"_s), QUrl::fromLocalFile(u"/tmp/c.mov"_s)};
    drop(zone, three, &accepted);
    EXPECT_TRUE(accepted);
    // The size is asserted before the element is read; an empty vector would otherwise be indexed.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], three[0]);
    EXPECT_FALSE(zone->isHighlighted()) << "the drop ends the highlight";

    // Any local file goes on, whatever it holds; the action says what it cannot read.
    drop(zone, {QUrl::fromLocalFile(u"/tmp/notes.txt"_s)});
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1], QUrl::fromLocalFile(u"/tmp/notes.txt"_s));

    // Nothing from elsewhere: the drag is refused and nothing is handed on.
    for (const QUrl& remote :
         {QUrl(u"https://example.org/talk.mp3"_s), QUrl(u"smb://server/share/talk.mp3"_s)}) {
        // A local file follows the remote one, so this also shows that the zone does not skip
        // ahead to the first usable entry: the first URL decides for the whole drag.
        drop(zone, {remote, QUrl::fromLocalFile(u"/tmp/b.wav"_s)}, &accepted);
        EXPECT_FALSE(accepted) << remote.toString().toStdString();
    }
    // Still the two files from before; neither refused drag added a call.
    EXPECT_EQ(given.size(), 2u);
    EXPECT_FALSE(zone->isHighlighted());
}

TEST_F(TranscribePaneTest, BrowsingFromTheButtonOrAnywhereInTheZone) {
    auto view = makeView();
    chosenFile = QUrl::fromLocalFile(u"/home/someone/talk.mp3"_s);
    // The button and the bare zone must lead to the same dialog, once each: two clicks, two
    // dialogs, two files handed on.
    click(view->dropZone()->browseButton());
    click(view->dropZone(), QPoint(30, 30));
    EXPECT_EQ(fileDialogs, 2);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0], chosenFile);

    // The dialog still opens and is counted, but no call follows. In particular the action is not
    // called with an empty file.
    chosenFile.reset(); // cancelled
    click(view->dropZone(), QPoint(view->dropZone()->width() - 30, 40));
    EXPECT_EQ(fileDialogs, 3);
    EXPECT_EQ(given.size(), 2u);
}

TEST_F(TranscribePaneTest, RowsFollowTheStoreNewestFirst) {
    // Added in the order old, long name, running; newest first puts them in rows 2, 1 and 0.
    const QUuid old = finished(u"standup.m4a"_s, u"Morning all."_s, 75);
    finished(u"quarterly-planning-meeting-with-the-whole-product-and-engineering-team-recording.m4a"_s,
             u"Long one."_s, 3725);
    const QUuid live = running(u"interview.mp3"_s, 0);
    auto view = makeView();
    // Asserted because the rows are read by index from here on.
    ASSERT_EQ(view->rows().size(), 3u);
    EXPECT_EQ(view->rows()[0]->item().id, live);
    EXPECT_EQ(view->rows()[2]->item().id, old);
    EXPECT_FALSE(view->rows()[0]->isLast());
    EXPECT_TRUE(view->rows()[2]->isLast());

    TranscriptRowView* runningRow = view->rows()[0];
    // A running row has no length yet, so its caption starts at 0:00 and names the activity where
    // a finished row has language and day.
    EXPECT_EQ(runningRow->captionLabel()->text(), u"0:00 · TRANSCRIBING…"_s);
    EXPECT_TRUE(runningRow->progressBar()->isVisibleTo(runningRow));
    EXPECT_EQ(runningRow->progressBar()->fraction(), 0.0);
    // 75 seconds read 1:15. Hours appear only when needed: 3725 is 1 * 3600 + 2 * 60 + 5, shown as
    // 1:02:05 further down.
    EXPECT_EQ(view->rows()[2]->captionLabel()->text(), u"1:15 · ENGLISH · TODAY"_s);
    EXPECT_FALSE(view->rows()[2]->progressBar()->isVisibleTo(view->rows()[2]));

    // The bar jumps to each value the action reports; the row stays the same widget.
    store().updateProgress(live, 0.4);
    // Checked without settling: the store's change reaches the row within the call. Because the
    // widget is kept and not rebuilt, `runningRow` stays valid up to the end of the test.
    EXPECT_EQ(view->rows()[0], runningRow);
    EXPECT_EQ(runningRow->progressBar()->fraction(), 0.4);
    shot(*view, u"transcribe-rows"_s);

    // A long name gives up its middle; the caption keeps all of itself.
    TranscriptRowView* longRow = view->rows()[1];
    // The text as drawn, not the full name. Both ends have to survive the cut, so the file's
    // ending remains readable.
    const QString shown = longRow->nameLabel()->shownText();
    EXPECT_TRUE(shown.contains(u"…"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(u"quarterly"_s)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u".m4a"_s)) << shown.toStdString();
    // As wide as its size hint, so the name alone gives way when the row is too narrow.
    EXPECT_EQ(longRow->captionLabel()->width(), longRow->captionLabel()->sizeHint().width());
    EXPECT_EQ(longRow->captionLabel()->text(), u"1:02:05 · ENGLISH · TODAY"_s);

    // Completion turns the bar into the done mark.
    store().complete(live, u"Hello."_s, 12);
    // The same row widget changes over to the finished look, and the caption takes its length from
    // complete(), not from begin().
    EXPECT_FALSE(runningRow->progressBar()->isVisibleTo(runningRow));
    EXPECT_EQ(runningRow->captionLabel()->text(), u"0:12 · ENGLISH · TODAY"_s);
}

TEST_F(TranscribePaneTest, HoverAndClicksOnlyForFinishedRows) {
    const QUuid done = finished(u"standup.m4a"_s, u"Morning all."_s, 75);
    running(u"interview.mp3"_s, 0.4);
    auto view = makeView();
    // The running item was added last and so comes first.
    TranscriptRowView* runningRow = view->rows()[0];
    TranscriptRowView* doneRow = view->rows()[1];

    test::hover(*runningRow, true);
    EXPECT_FALSE(runningRow->deleteButton()->isVisibleTo(runningRow));
    // The pointer is over the row and the click lands on it, so only the item's state can be what
    // keeps it closed.
    click(runningRow);
    EXPECT_FALSE(view->openedID()) << "a running transcript does not open";
    // Ends the hover, so that the picture taken below has a single hovered row.
    test::hover(*runningRow, false);

    EXPECT_FALSE(doneRow->deleteButton()->isVisibleTo(doneRow));
    test::hover(*doneRow, true);
    EXPECT_TRUE(doneRow->deleteButton()->isVisibleTo(doneRow));
    EXPECT_EQ(doneRow->deleteButton()->toolTip(), u"Delete this transcript"_s);
    const QImage hovered = shot(*view, u"transcribe-row-hovered"_s);
    // The rows are nested, so the point is mapped into the view, whose picture is being sampled.
    // It is taken after shot(), once the layout is final, in the middle of the row and 4 below its
    // top edge.
    const QPoint inRow = doneRow->mapTo(view.get(), QPoint(doneRow->width() / 2, 4));
    EXPECT_TRUE(test::near(hovered.pixelColor(inRow), Theme::alt)) << "the hovered row's fill";
    const QPoint inRunning = runningRow->mapTo(view.get(), QPoint(runningRow->width() / 2, 4));
    // The counterpart: the fill belongs to the hovered row and does not spill over to the one
    // above it.
    EXPECT_FALSE(test::near(hovered.pixelColor(inRunning), Theme::alt));
    test::hover(*doneRow, false);
    EXPECT_FALSE(doneRow->deleteButton()->isVisibleTo(doneRow));

    click(doneRow);
    EXPECT_EQ(view->openedID(), done);
}

TEST_F(TranscribePaneTest, DeletingAsksFirstAndKeepsTheFile) {
    finished(u"standup.m4a"_s, u"Morning all."_s, 75);
    const QUuid target = finished(u"interview.mp3"_s, u"Hello."_s, 12);
    auto view = makeView();
    // Row 0 is interview.mp3, the newer of the two.
    TranscriptRowView* row = view->rows()[0];
    // The delete control is shown only while the pointer is over a finished row, so the hover has
    // to come before the click.
    test::hover(*row, true);
    click(row->deleteButton());
    EXPECT_FALSE(view->openedID()) << "the delete control does not open the row";
    ASSERT_TRUE(state().confirm());
    // A copy, not a reference: the state's request is cleared below to play the Cancel, and its
    // action is still called from this copy afterwards.
    const ConfirmRequest request = *state().confirm();
    EXPECT_EQ(request.title, u"Delete \"interview.mp3\"?"_s);
    EXPECT_EQ(request.message,
              u"The transcript is removed from this list. The original file stays where it is."_s);
    EXPECT_EQ(request.confirmLabel, u"Delete"_s);
    EXPECT_EQ(request.confirmKind, ToyButtonKind::danger);

    // Cancelled: nothing changes.
    state().setConfirm(std::nullopt);
    // Clearing the request is all that Cancel does, so both transcripts must still be in the
    // store.
    EXPECT_EQ(store().items().size(), 2u);

    // Confirmed: the row goes, the last row has no divider.
    request.action();
    // The store has lost the item as soon as the action returns; the view's rows are counted only
    // after settling.
    ASSERT_EQ(store().items().size(), 1u);
    // The length alone would not tell which of the two went.
    EXPECT_NE(store().items()[0].id, target);
    settle(*view);
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_TRUE(view->rows()[0]->isLast());
}

TEST_F(TranscribePaneTest, OpeningATranscriptAndGoingBack) {
    const QUuid id =
        finished(u"interview.m4a"_s, u"So we agreed to ship on Friday, after the review."_s, 3725);
    auto view = makeView();
    click(view->rows()[0]);
    // Opening takes effect within the click. The panel is asserted because it is dereferenced
    // right after.
    ASSERT_TRUE(view->panel());
    EXPECT_EQ(view->panel()->item().id, id);
    EXPECT_FALSE(view->dropZone()->isVisibleTo(view.get())) << "the panel replaces the zone and the list";
    EXPECT_EQ(view->backButton()->text(), u"← All transcriptions"_s);
    QStringList texts;
    for (QLabel* label : view->panel()->findChildren<QLabel*>())
        texts << label->text();
    // 3725 seconds, in the same form as in the list.
    EXPECT_TRUE(texts.contains(u"1:02:05"_s));
    QStringList chips;
    for (OutlinedChip* chip : view->panel()->findChildren<OutlinedChip*>())
        chips << chip->text();
    // The chip shortens the language to its first two letters in capitals, so "English" becomes
    // "EN".
    EXPECT_EQ(chips, QStringList{u"EN"_s});
    shot(*view, u"transcribe-open"_s);

    click(view->backButton());
    // Going back is given time to finish before the pane's two halves are compared again.
    settle(*view);
    EXPECT_FALSE(view->panel());
    EXPECT_TRUE(view->dropZone()->isVisibleTo(view.get()));

    // An open transcript that leaves the list (deleted, or all data erased) closes.
    click(view->rows()[0]);
    // Opened a second time, so that the close below has an open panel to act on.
    ASSERT_TRUE(view->panel());
    store().deleteItem(id);
    // No settling before this check: the panel must not go on showing an item the store has
    // already dropped.
    EXPECT_FALSE(view->panel());
    EXPECT_TRUE(view->dropZone()->isVisibleTo(view.get()));
}

// A screen reader passes the arrows over: the row's "›" and the "▾" drawn after "Export" (a button read
// "Export") only point where a click leads.
TEST_F(TranscribePaneTest, ScreenReadersPassTheArrowsOver) {
    // The row and the panel are checked in turn, as the chevron is in the list and the "▾" on the
    // panel's export button.
    finished(u"interview.m4a"_s, u"So we agreed to ship on Friday."_s, 42);
    auto view = makeView();
    QLabel* chevron = nullptr;
    for (QLabel* label : view->rows()[0]->findChildren<QLabel*>())
        if (label->text() == u"›"_s) chevron = label;
    // Makes sure the label was found. Without it a changed character would pass a null pointer on
    // to the next line.
    ASSERT_NE(chevron, nullptr);
    EXPECT_TRUE(test::passedOverByScreenReaders(*chevron));

    click(view->rows()[0]);
    ASSERT_TRUE(view->panel());
    // Qt manages the returned interface, so the test does not delete it.
    QAccessibleInterface* exportNode = QAccessible::queryAccessibleInterface(view->panel()->exportButton());
    EXPECT_EQ(exportNode->text(QAccessible::Name), u"Export"_s);
    // No children means that the arrow is not offered as an element of its own beside the button's
    // name.
    EXPECT_EQ(exportNode->childCount(), 0);
}

TEST_F(TranscribePaneTest, ThePanelsChipDurationTextAndCopy) {
    struct Case {
        QString language, chip;
        double seconds;
        QString duration;
    };
    // 59.6 seconds are rounded to 60 before they are split, which gives 1:00; cutting off the
    // fraction would give 0:59. The one-letter and the empty language show that the chip does not
    // count on two letters being there.
    const Case cases[] = {
        {u"English"_s, u"EN"_s, 3725, u"1:02:05"_s},
        {u"x"_s, u"X"_s, 59.6, u"1:00"_s},
        {u""_s, u""_s, 0, u"0:00"_s},
    };
    for (const Case& c : cases) {
        // Each round adds another item to the same store, so the item is searched for by its id
        // and not by its place.
        const QUuid id = finished(u"a.wav"_s, u""_s, c.seconds, c.language);
        TranscriptPanel panel(*std::find_if(store().items().begin(), store().items().end(),
                                            [&](const TranscriptItem& i) { return i.id == id; }),
                              state(), {});
        // The panel stands on its own here, without the view around it; its dialogs are left empty
        // because nothing in this test exports.
        panel.resize(600, 200);
        panel.show();
        const auto chips = panel.findChildren<OutlinedChip*>();
        ASSERT_EQ(chips.size(), 1);
        EXPECT_EQ(chips[0]->text(), c.chip);
        EXPECT_GT(chips[0]->sizeHint().width(), 10) << "padding and outline even when empty";
        QStringList texts;
        for (QLabel* label : panel.findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(c.duration)) << c.duration.toStdString();
        // An empty transcript shows a dash and copies empty.
        EXPECT_EQ(panel.textView()->text(), u"—"_s);
        // The recorder lives as long as the fixture. Emptying it lets the next check ask for
        // exactly one copy in each round.
        copied.clear();
        click(panel.copyButton());
        // One call with an empty string: the button copies the transcript's text and not the dash
        // drawn in its place.
        EXPECT_EQ(copied, std::vector<QString>{u""_s});
    }

    // Text wraps at 620 however wide the panel is.
    const QString words = QStringList(60, u"transcribed"_s).join(u' ');
    TranscriptText text(words);
    // Equal lines at 900 and 620 show that the extra width is not used for text.
    EXPECT_EQ(text.lines(900), text.lines(620));
    EXPECT_GT(text.lines(620).size(), 5);
    // Joining the lines with a space gives back the input, so wrapping neither drops, repeats nor
    // splits a word.
    EXPECT_EQ(text.lines(620).join(u' '), words) << "every word, once";
    // 300 is below the limit and needs more lines, hence more height; 900 is laid out like 620.
    EXPECT_LT(text.heightForWidth(900), text.heightForWidth(300));
}

TEST_F(TranscribePaneTest, TheExportMenuListsTheFormatsAndExports) {
    // Removed together with everything exported into it when the test ends.
    QTemporaryDir out;
    const QString body = u"So we agreed to ship on Friday."_s;
    finished(u"interview.m4a"_s, body, 42);
    auto view = makeView();
    click(view->rows()[0]);
    // Stays valid for the whole test, as the transcript remains open and is not deleted.
    TranscriptPanel* panel = view->panel();
    ASSERT_TRUE(panel);

    click(panel->exportButton());
    settle(*view);
    ASSERT_TRUE(panel->showsExportMenu());
    ExportMenu* menu = panel->exportMenu();
    QStringList labels;
    std::vector<bool> looks;
    for (ExportMenuItem* item : menu->items()) {
        labels << item->text();
        // This is about the look alone: DOCX and SRT are drawn as disabled but still take a click,
        // which the loop below relies on.
        looks.push_back(item->isEnabledLook());
    }
    EXPECT_EQ(labels, (QStringList{u"PDF"_s, u"Markdown"_s, u"DOCX"_s, u"Text"_s, u"SRT"_s}));
    EXPECT_EQ(looks, (std::vector<bool>{true, true, false, true, false}));
    // max() picks the item with the widest hint and returns the item itself, so its hint is asked
    // for once more to get the number.
    const int widest = std::ranges::max(menu->items(), {}, [](auto* i) { return i->sizeHint().width(); })
                           ->sizeHint()
                           .width();
    for (ExportMenuItem* item : menu->items())
        EXPECT_GE(item->width(), widest) << "every row as wide as the widest";
    EXPECT_EQ(menu->geometry().top(), 52);
    // right() is the last column inside the menu, hence the extra 1: 18 columns stay free between
    // the menu and the panel's right edge.
    EXPECT_EQ(panel->width() - menu->geometry().right() - 1, 18);
    test::hover(*menu->items()[1], true);
    shot(*view, u"transcribe-export-menu"_s);
    test::hover(*menu->items()[1], false);

    // While the menu is open the copy button only closes it.
    clickOver(panel->copyButton());
    // clickOver() matters here. A plain click() would be sent to the copy button directly and
    // would copy, whatever lies on top. The same click repeated with the menu closed reaches the
    // button.
    EXPECT_FALSE(panel->showsExportMenu());
    EXPECT_TRUE(copied.empty());
    clickOver(panel->copyButton());
    EXPECT_EQ(copied, std::vector<QString>{body});

    // SRT and DOCX only say so: no dialog, menu closed.
    for (const int row : {4, 2}) {
        click(panel->exportButton());
        // Read before the click, since choosing an entry closes the menu it belongs to. Rows 4 and
        // 2 are SRT and DOCX.
        const QString format = panel->exportMenu()->items()[std::size_t(row)]->text();
        click(panel->exportMenu()->items()[std::size_t(row)]);
        settle(*view);
        EXPECT_FALSE(panel->showsExportMenu());
        EXPECT_EQ(state().toast(), format + u" export isn't available yet"_s);
    }
    // An empty list here means that the export dialog has not been opened so far.
    EXPECT_TRUE(proposedNames.empty());

    // Markdown, to where the dialog says: the proposed name comes from the file's.
    exportPath = out.filePath(u"interview.md"_s);
    click(panel->exportButton());
    click(panel->exportMenu()->items()[1]);
    EXPECT_FALSE(panel->showsExportMenu());
    // The ending is replaced, not appended: interview.m4a is proposed as interview.md.
    EXPECT_EQ(proposedNames, std::vector<QString>{u"interview.md"_s});
    // The heading is the file's name without its ending, followed by a blank line, the text and a
    // closing line break.
    EXPECT_EQ(test::readAll(*exportPath), "# interview\n\n" + body.toUtf8() + "\n");
    EXPECT_EQ(state().toast(), u"Exported as Markdown"_s);

    // Cancelled: no word. Unwritable: the failure toast.
    rig.clock.advance(std::chrono::seconds(3));
    // Moving the clock on lets the "Exported as Markdown" toast run out. Otherwise it would still
    // be up and the check that a cancelled export shows none would fail.
    exportPath.reset();
    panel->runExport(TranscriptExportFormat::text);
    EXPECT_FALSE(state().toast());
    // The folders in this path do not exist, so the file cannot be created and the export has to
    // report it.
    exportPath = out.filePath(u"missing/folder/interview.txt"_s);
    panel->runExport(TranscriptExportFormat::text);
    EXPECT_EQ(state().toast(), u"Couldn't export that file"_s);
    // Another user's link in a shared folder such as /tmp: refused, and the toast says why.
    if (::geteuid() == 0) {
        // Giving the link to another user takes root's rights, so under an ordinary account this
        // part is skipped.
        ASSERT_TRUE(QDir(out.path()).mkdir(u"shared"_s));
        // Mode 01777 is writable for everyone with the sticky bit set, like /tmp. It is set by
        // chmod because the mode given by mkdir is subject to the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(out.filePath(u"shared"_s)).constData(), 01777), 0);
        ASSERT_TRUE(test::writeAll(out.filePath(u"own.txt"_s), "the user's own file"));
        exportPath = out.filePath(u"shared/interview.txt"_s);
        ASSERT_TRUE(QFile::link(out.filePath(u"own.txt"_s), *exportPath));
        // lchown() changes the owner of the link itself; chown() would follow it and change
        // own.txt.
        ASSERT_EQ(::lchown(QFile::encodeName(*exportPath).constData(), 4242, 4242), 0);
        panel->runExport(TranscriptExportFormat::text);
        EXPECT_EQ(state().toast(),
                  u"Couldn't export that file: it's a link another user placed in a shared folder"_s);
        // The file the link points to keeps its content, so the export was refused before anything
        // was written through the link.
        EXPECT_EQ(test::readAll(out.filePath(u"own.txt"_s)), "the user's own file");
    }
    exportPath = out.filePath(u"interview.pdf"_s);
    panel->runExport(TranscriptExportFormat::pdf);
    EXPECT_EQ(state().toast(), u"Exported as PDF"_s);
    // A PDF is recognised by its opening bytes; the rest of the file is not compared.
    EXPECT_TRUE(test::readAll(*exportPath).startsWith("%PDF-"));

    // A click on the panel outside the menu closes it and reaches nothing else.
    click(panel->exportButton());
    ASSERT_TRUE(panel->showsExportMenu());
    // The point is near the lower left of the panel, away from the menu at the upper right. It
    // goes through clickOver() so that it meets whatever lies over the panel while the menu is
    // open.
    clickOver(panel, QPoint(30, panel->height() - 10));
    EXPECT_FALSE(panel->showsExportMenu());
}

} // namespace
