// The main window's chrome: the sidebar and its two widths, the page column and its panes, the overlay
// layers, the window's own buttons and dragging, and its manners during the first-start flow.
#include "PageColumn.h"
#include "RootView.h"
#include "ShellTestSupport.h"
#include "Sidebar.h"
#include "TopBezel.h"
#include "quorvel/kit/Animation.h"
#include "quorvel/kit/KitText.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"
#include "quorvel/shell/MainWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using test::near;
using test::pixel;

// Drives a real main window over a fresh application state and checks what comes out as state
// values, widget geometry and pixels of a grabbed image. Tests act either by clicking widgets or
// by setting the state directly, and the window is expected to follow the state in both cases. Two
// manual clocks are at work: the rig's own, which times toasts, and the shared animation clock,
// which moves slides and width changes. A test therefore has to advance or settle the right one
// before it measures. Widgets that leave are deleted later, so tests send the pending deletions
// before they expect null.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window is built over `views` while it is still empty. Tests register their builders
        // afterwards and expect the next selection of that pane to use them.
        window = std::make_unique<MainWindow>(*rig.state, views, nullptr);
        window->resize(MainWindow::fixedSize);
        window->show();
        // Lets the show and layout events arrive, so that geometry read in the first lines of a
        // test is final.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window goes while the state and the pane builders it was given still exist. Leaving
        // it to the fixture's destructor would leave no moment to process events after it.
        window.reset();
        QCoreApplication::processEvents(); // deferred deletions
    }

    RootView& root() { return *window->root(); }
    Sidebar& sidebar() { return *root().sidebar(); }
    // The item's box centre in root coordinates.
    QPoint centreOf(QWidget* widget) { return widget->mapTo(&root(), QPoint(widget->width() / 2 - 2, 19)); }
    // Settles running animations first, so the picture shows their end and not a frame in between.
    // The image has the window's coordinates, which is why tests map widget positions to the
    // window before they sample a pixel.
    QImage shot() {
        test::settle();
        return window->grab().toImage();
    }
    // Brings the sidebar to the wanted state whatever it was before. The button only toggles, so
    // it is clicked just when the state differs: collapse(true) on a collapsed sidebar clicks
    // nothing.
    void collapse(bool collapsed) {
        if (rig.state->sidebarCollapsed() != collapsed)
            QTest::mouseClick(root().bezel()->toggle(), Qt::LeftButton);
        // Settle first, then process events: the width has to reach its end before the layout that
        // follows from it is delivered.
        test::settle();
        QCoreApplication::processEvents();
    }
    QStringList texts(QWidget* widget) { return test::labelTexts(widget); }

    // Keep this order. Members are destroyed in reverse, so even without TearDown the window would
    // go before the builders and the state it refers to.
    test::StateRig rig;
    PaneViews views;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, IsAFramelessWindowOfFixedSize) {
    EXPECT_EQ(window->size(), QSize(1060, 680));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(root().bezel()->height(), 56);
    // Its own buttons: the close button's left edge at 20, both centred 28 below the top.
    const QRect close = root().bezel()->closeButton()->geometry();
    EXPECT_EQ(close.left(), 20);
    // QRect's centre rounds down for an even height: rows 18 to 37 give 27 although the middle
    // line is at 28, hence the 1 added.
    EXPECT_EQ(close.center().y() + 1, 28 + 0) << "centre " << close.center().y();
    EXPECT_EQ(root().bezel()->minimiseButton()->geometry().center().y(), close.center().y());
    EXPECT_EQ(root().bezel()->toggle()->geometry().left(), 90);
}

// Every pane has its item, the vocabulary beside the styles: a pane no item opens is one a user never
// finds.
TEST_F(MainWindowTest, SidebarListsItsGroupsInOrderWithEveryPane) {
    std::vector<Pane> panes;
    for (SidebarItem* item : sidebar().items())
        panes.push_back(item->pane());
    // Compares the whole sequence, so a swapped, missing or doubled item fails here.
    EXPECT_EQ(panes, (std::vector{Pane::home, Pane::dictation, Pane::models, Pane::transcribe, Pane::history,
                                  Pane::style, Pane::apps, Pane::vocabulary, Pane::advanced, Pane::updates,
                                  Pane::privacy}));
    // Ties the list to the pane enumeration: a pane added there without a sidebar item makes the
    // counts differ, even if nobody touches the expected list above.
    EXPECT_EQ(panes.size(), Panes::allCases.size());
    // The foot stands at the bottom, privacy last, 14 above the column's bottom edge.
    EXPECT_EQ(sidebar().item(Pane::privacy)->geometry().top() + 39, sidebar().height() - 14);
    // bottom() is the last row inside the item, so a strict comparison means the two do not share
    // a row.
    EXPECT_LT(sidebar().item(Pane::advanced)->geometry().bottom(),
              sidebar().item(Pane::updates)->geometry().top());
}

TEST_F(MainWindowTest, ClickingAnItemSelectsItsPaneAndMovesTheSelectedLook) {
    SidebarItem* home = sidebar().item(Pane::home);
    SidebarItem* apps = sidebar().item(Pane::apps);
    // The selected box: card fill inside an ink border with an ink shadow; an idle one is not drawn.
    auto looksSelected = [&](SidebarItem* item, const QImage& image) {
        const QPoint at = item->mapTo(window.get(), QPoint(0, 0));
        // Three samples have to agree: the left border 0.7 in, the fill 5 in, and the shadow 1.5
        // beyond the right edge of the 188-wide box. The ink samples get a wider tolerance than
        // the fill.
        return near(pixel(image, at.x() + 0.7, at.y() + 19), Theme::ink, 40) &&
               near(pixel(image, at.x() + 5, at.y() + 19), Theme::card) &&
               near(pixel(image, at.x() + 188 + 1.5, at.y() + 30), Theme::ink, 40);
    };
    // Nothing has been selected yet, so this also pins down that a fresh state starts on the home
    // pane.
    QImage image = shot();
    EXPECT_TRUE(looksSelected(home, image));
    EXPECT_FALSE(looksSelected(apps, image));

    QTest::mouseClick(apps, Qt::LeftButton, {}, QPoint(60, 19));
    EXPECT_EQ(rig.state->pane(), Pane::apps);
    // The image is a snapshot, so it has to be taken again after the click.
    image = shot();
    EXPECT_TRUE(looksSelected(apps, image));
    EXPECT_FALSE(looksSelected(home, image));
    // looksSelected is already false when one of its three samples fails. This checks that the old
    // box is really gone and the sidebar's own colour shows where the card fill was.
    EXPECT_TRUE(near(pixel(image, home->mapTo(window.get(), QPoint(0, 0)).x() + 5,
                           home->mapTo(window.get(), QPoint(0, 0)).y() + 19),
                     Theme::alt));
    EXPECT_EQ(root().page()->shownPane(), Pane::apps);
}

TEST_F(MainWindowTest, TheVocabularyItemOpensItsPaneAndAloneIsSelected) {
    QTest::mouseClick(sidebar().item(Pane::vocabulary), Qt::LeftButton, {}, QPoint(60, 19));
    EXPECT_EQ(rig.state->pane(), Pane::vocabulary);
    // Compares both ways: the vocabulary item must be selected and the others must not, so a
    // second item left selected fails too.
    for (SidebarItem* item : sidebar().items())
        EXPECT_EQ(item->isSelected(), item->pane() == Pane::vocabulary)
            << Panes::rawValue(item->pane()).toStdString();
    EXPECT_TRUE(texts(root().page()->paneView()).contains(QStringLiteral("Vocabulary")));
}

TEST_F(MainWindowTest, CollapsingNarrowsTheColumnWithoutMovingTheIcons) {
    const QImage expanded = shot();
    test::keepScreenshot(expanded, QStringLiteral("main-window-expanded"));
    // 11 is the icon's left edge within its item. Mapped to the window, it would show a shift of
    // the item as well as one of the column.
    const int iconX = sidebar().item(Pane::models)->mapTo(window.get(), QPoint(11, 0)).x();
    EXPECT_EQ(sidebar().width(), 208);
    // Expanded items show their titles, so they carry no tooltip; collapsed, the tooltip takes the
    // title's place.
    for (SidebarItem* item : sidebar().items())
        EXPECT_EQ(item->toolTip(), QString());

    collapse(true);
    const QImage collapsed = shot();
    test::keepScreenshot(collapsed, QStringLiteral("main-window-collapsed"));
    EXPECT_EQ(sidebar().width(), 78);
    // The page begins where the sidebar ends, so it gains the 130 pixels between 208 and 78.
    EXPECT_EQ(root().page()->x(), 78);
    EXPECT_EQ(sidebar().item(Pane::models)->mapTo(window.get(), QPoint(11, 0)).x(), iconX);
    for (SidebarItem* item : sidebar().items())
        EXPECT_EQ(item->toolTip(), Panes::title(item->pane()));
    // The selected box is the 40-wide one; the wordmark is gone and the group label became a line.
    const QPoint home = sidebar().item(Pane::home)->mapTo(window.get(), QPoint(0, 0));
    EXPECT_TRUE(near(pixel(collapsed, home.x() + 40 + 1.5, home.y() + 30), Theme::ink, 40));
    // 60 lies inside the 188-wide box of the expanded sidebar but beyond the 40-wide one and its
    // shadow, so the sidebar's colour here proves that the box shrank.
    EXPECT_TRUE(near(pixel(collapsed, home.x() + 60, home.y() + 19), Theme::alt));
    EXPECT_EQ(rig.state->pane(), Pane::home); // collapsing keeps the selection

    collapse(false);
    EXPECT_EQ(sidebar().width(), 208);
    EXPECT_EQ(sidebar().item(Pane::models)->mapTo(window.get(), QPoint(11, 0)).x(), iconX);
}

TEST_F(MainWindowTest, OnlyTheUpdatesItemCarriesTheBadge) {
    sidebar().setUpdatesBadge(true);
    const QImage image = shot();
    for (SidebarItem* item : sidebar().items()) {
        EXPECT_EQ(item->badge(), item->pane() == Pane::updates);
        // The dot's centre: the icon's top-right corner moved 3 right and 3 up, less half the dot.
        const QPoint at = item->mapTo(window.get(), QPoint(0, 0));
        // Added up, the sample lies at (28.5, 10.5) from the item's top left: 11 + 18 - 0.5
        // across, 10.5 - 3 + 3.5 - 0.5 down.
        const QColor dot = pixel(image, at.x() + 11 + 18 - 0.5, at.y() + 10.5 - 3 + 3.5 - 0.5);
        // The same spot is sampled on every item, so the comparison also fails when a dot is drawn
        // where badge() says there is none.
        EXPECT_EQ(near(dot, Theme::accent, 30), item->pane() == Pane::updates)
            << Panes::rawValue(item->pane()).toStdString();
    }
}

TEST_F(MainWindowTest, EveryPaneOpensWithItsTitleAndNoControls) {
    for (Pane pane : Panes::allCases) {
        rig.state->setPane(pane);
        QWidget* view = root().page()->paneView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->objectName(), QStringLiteral("pane-") + Panes::rawValue(pane));
        const QStringList shown = texts(view);
        EXPECT_TRUE(shown.contains(Panes::title(pane))) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("Not available yet")));
        // The search goes through the whole subtree of the pane, but not beyond it: the sidebar's
        // and the bezel's buttons do not count.
        EXPECT_TRUE(view->findChildren<QAbstractButton*>().isEmpty());
    }
}

TEST_F(MainWindowTest, APaneIsBuiltAfreshEachTimeItIsSelected) {
    int builds = 0;
    views.set(Pane::models, [&] {
        ++builds;
        return new QPushButton(QStringLiteral("local state"));
    });
    rig.state->setPane(Pane::models);
    // A QPointer turns null when its widget is destroyed, which is how the end of the test knows
    // that the first view is gone and not merely hidden.
    QPointer<QWidget> first = root().page()->paneView();
    rig.state->setPane(Pane::models); // selecting it again changes nothing
    EXPECT_EQ(builds, 1);
    rig.state->setPane(Pane::home);
    rig.state->setPane(Pane::models);
    // No event loop runs in a test, so a view released with deleteLater() stays until its deletion
    // is sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(builds, 2);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(root().page()->paneView(), nullptr);
}

TEST_F(MainWindowTest, ThePageIsAtMost780WideAndCentred) {
    views.set(Pane::home, [] { return new QWidget; });
    // Home was built when the window opened, before the builder above was registered. Selecting it
    // again would change nothing, so the test leaves for another pane and comes back.
    rig.state->setPane(Pane::models);
    rig.state->setPane(Pane::home);
    QCoreApplication::processEvents();
    const QRect pane(root().page()->paneView()->mapTo(root().page(), QPoint(0, 0)),
                     root().page()->paneView()->size());
    const int column = root().page()->width(); // 1060 - 208
    EXPECT_EQ(column, 852);
    // The pane is the 780-wide page less 32 on either side, 716. Its left edge is half the
    // remaining room plus that margin: (852 - 780) / 2 + 32 = 68.
    EXPECT_EQ(pane.width(), 780 - 64);
    EXPECT_EQ(pane.left(), (column - 780) / 2 + 32);
    EXPECT_EQ(pane.top(), 24);
    // The top-left corner is rounded: the sidebar's colour shows in it, the card just inside.
    const QImage image = shot();
    const QPoint corner = root().page()->mapTo(window.get(), QPoint(0, 0));
    EXPECT_TRUE(near(pixel(image, corner.x() + 1, corner.y() + 1), Theme::alt));
    EXPECT_TRUE(near(pixel(image, corner.x() + 20, corner.y() + 20), Theme::card));
    // 400 along the top edge is well clear of the rounded corner, so the page's ink outline is met
    // there.
    EXPECT_TRUE(near(pixel(image, corner.x() + 400, corner.y() + 1), Theme::ink, 40));
}

TEST_F(MainWindowTest, TheToastSitsAboveTheBottomEdgeAndLeavesWithItsRequest) {
    rig.state->showToast(QStringLiteral("Copied to clipboard"));
    test::settle();
    ToastView* toast = root().toast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), QStringLiteral("Copied to clipboard"));
    // bottom() is the last row inside, so 1 is added to get the edge: 680 - 24 = 656.
    EXPECT_EQ(toast->geometry().bottom() + 1, root().height() - 24);
    EXPECT_NEAR(toast->geometry().center().x(), root().width() / 2, 1);
    // A second message replaces the first in place.
    rig.state->showToast(QStringLiteral("Deleted"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asked from the root again: the `toast` pointer from above may belong to a view that has just
    // been deleted.
    ASSERT_NE(root().toast(), nullptr);
    EXPECT_EQ(root().toast()->message(), QStringLiteral("Deleted"));

    // The order matters: the rig's clock ends the request, settling plays the way out, and the
    // deletion is sent last.
    rig.clock.advance(AppState::toastDuration);
    test::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root().toast(), nullptr);
}

TEST_F(MainWindowTest, ASlidingToastLeavesNothingBehindOnTheScreen) {
    // What the screen shows of the window (its backing store, painted frame by frame) against a fresh
    // rendering of the window as it is now: they differ where a frame left something unrepainted.
    const auto stale = [&](const QRect& area, const QString& name) {
        // Both images are brought to one pixel format, so that the comparison below is exact.
        const QImage shown =
            window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        test::keepScreenshot(shown, name);
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                differing += shown.pixel(x, y) != fresh.pixel(x, y);
        return differing;
    };
    // Steps the animation clock by a sixtieth of a second and lets the window paint after each
    // step. One large step would skip the frames in between, and it is those that could leave
    // traces.
    const auto frames = [](int count) {
        for (int i = 0; i < count; ++i) {
            AnimationClock::shared().advance(1.0 / 60);
            QCoreApplication::processEvents();
        }
    };
    frames(1);
    rig.state->showToast(QStringLiteral("Copied to clipboard"));
    ASSERT_NE(root().toast(), nullptr);
    // From the toast's place, with its shadow, down to the window's bottom edge.
    const QRect toast = root().toast()->geometry();
    // The area runs to the window's last row: with a toast at 620 in a 680-high window it starts
    // at 612 and is 68 high, so it ends at row 679 and stays inside both images.
    const QRect slide(toast.left() - 4, toast.top() - 8, toast.width() + 12,
                      root().height() - toast.top() + 8);

    frames(6); // on its way in
    EXPECT_EQ(stale(slide, QStringLiteral("toast-arriving")), 0);
    frames(30);
    // This ends the toast's time but moves nothing on the screen; the way out needs the frames
    // that follow.
    rig.clock.advance(AppState::toastDuration);
    frames(6); // on its way out
    EXPECT_EQ(stale(slide, QStringLiteral("toast-leaving")), 0);
    frames(40);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deleting the view uncovers what was behind it, and this lets that area repaint before the
    // last comparison.
    QCoreApplication::processEvents();
    ASSERT_EQ(root().toast(), nullptr);
    EXPECT_EQ(stale(slide, QStringLiteral("toast-gone")), 0);
}

// The function needs no window, just the anchor and the available height. The expected x is the
// anchor's right edge less 178, but at least 8: 530 gives 352, while 100 would give -78 and
// becomes 8. The expected y is 6 below the anchor; in the last case that would be 636, too low for
// the menu, and it becomes 680 - 160 = 520.
TEST(MoreMenuOrigin, KeepsTheMenuInsideTheWindow) {
    struct Case {
        QRectF anchor;
        qreal height;
        QPointF origin;
    } cases[] = {
        {QRectF(500, 100, 30, 20), 680, {500 + 30 - 178, 126}}, // under the anchor, right edges near
        {QRectF(70, 100, 30, 20), 680, {8, 126}},               // maxX 100 would put it at -78
        {QRectF(500, 610, 30, 20), 680, {352, 680 - 160}},      // 50 above the bottom: moved up
    };
    for (const Case& c : cases)
        EXPECT_EQ(RootView::moreMenuOrigin(c.anchor, c.height), c.origin);
}

TEST_F(MainWindowTest, AClickOutsideTheMenuClosesItAndReachesNothingBelow) {
    int pressed = 0;
    views.set(Pane::models, [&] {
        auto* button = new QPushButton(QStringLiteral("below"));
        QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
        return button;
    });
    rig.state->setPane(Pane::models);
    QCoreApplication::processEvents();
    QWidget* below = root().page()->paneView();

    int chosen = 0;
    MoreMenuRequest request{QUuid::createUuid(),
                            QRectF(700, 200, 20, 20),
                            {MoreMenuItem{QUuid::createUuid(), QStringLiteral("Delete"), true, [&] {
                                              // The state must have dropped the menu by the time
                                              // the action runs, so an action that opens something
                                              // of its own does not have it closed again.
                                              EXPECT_FALSE(rig.state->moreMenu()); // dismissed first
                                              ++chosen;
                                          }}}};
    rig.state->setMoreMenu(request);
    ASSERT_NE(root().moreMenuLayer(), nullptr);
    auto* menu = root().moreMenuLayer()->findChild<MoreMenuView*>();
    ASSERT_NE(menu, nullptr);
    // The anchor's right edge is 700 + 20 = 720, and the menu starts 6 below its bottom edge at
    // 220.
    EXPECT_EQ(menu->pos(), QPoint(720 - 178, 226));

    // The click goes to the layer at the point over the middle of the button. The layer has to
    // close the menu and keep the click: passing it on would raise `pressed`.
    QTest::mouseClick(root().moreMenuLayer(), Qt::LeftButton, {},
                      below->mapTo(&root(), below->rect().center()));
    EXPECT_FALSE(rig.state->moreMenu());
    EXPECT_EQ(pressed, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root().moreMenuLayer(), nullptr);

    rig.state->setMoreMenu(request);
    // Looked up again because the first menu went with its layer.
    menu = root().moreMenuLayer()->findChild<MoreMenuView*>();
    QTest::mouseClick(menu->rows().front(), Qt::LeftButton);
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(rig.state->moreMenu());
}

TEST_F(MainWindowTest, TheConfirmationCoversTheMenuAndKeepsTheKeyboard) {
    rig.state->setMoreMenu(
        MoreMenuRequest{QUuid::createUuid(),
                        QRectF(300, 300, 10, 10),
                        {MoreMenuItem{QUuid::createUuid(), QStringLiteral("Star"), false, [] {}}}});
    bool confirmed = false;
    rig.state->setConfirm(ConfirmRequest{QUuid::createUuid(), QStringLiteral("Delete everything?"),
                                         QStringLiteral("This cannot be undone."), QStringLiteral("Delete"),
                                         ToyButtonKind::danger, [&] { confirmed = true; }});
    ASSERT_NE(root().confirmDialog(), nullptr);
    // The dialog is in front where the two overlap.
    QWidget* top = root().childAt(root().moreMenuLayer()->findChild<MoreMenuView*>()->geometry().center());
    // childAt() returns the innermost widget at the point, which may be a label or button of the
    // dialog, so its descendants count as the dialog.
    EXPECT_TRUE(top == root().confirmDialog() || root().confirmDialog()->isAncestorOf(top));

    // Focus is given within an active window. Without this, focusWidget() could be null and the
    // key presses below would have no target.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    root().confirmDialog()->cancelButton()->setFocus(Qt::TabFocusReason);
    // Checked after each press, because focus could slip out to the menu or the page and be back
    // by the last one.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(root().confirmDialog()->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::mouseClick(root().confirmDialog()->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(rig.state->confirm());
}

TEST_F(MainWindowTest, TheToggleFlipsTheStateAndItsButtonsCloseAndMinimise) {
    QTest::mouseClick(root().bezel()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(rig.state->sidebarCollapsed());
    QTest::mouseClick(root().bezel()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(rig.state->sidebarCollapsed());

    int closed = 0;
    QObject::connect(window.get(), &MainWindow::closed, [&] { ++closed; });
    QTest::mouseClick(root().bezel()->closeButton(), Qt::LeftButton);
    // Closing reports itself once and hides the window; the object stays, since the fixture owns
    // it.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, TheCloseButtonComesBackWithoutItsHoverLookWhenReopened) {
    WindowButton* close = root().bezel()->closeButton();
    const auto looks = [&] {
        // Cuts the button out of a fresh picture of the window, so that two looks can be compared
        // pixel by pixel.
        return shot().copy(QRect(close->mapTo(window.get(), QPoint()), close->size()));
    };
    const QImage plain = looks();
    test::hover(*close, true);
    // Makes sure the hover took hold; otherwise the check after reopening would pass without
    // proving anything.
    ASSERT_TRUE(close->isHovering());
    EXPECT_NE(looks(), plain) << "the × under the pointer";
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_FALSE(window->isVisible());

    // Opened again from the tray, with the pointer elsewhere: no leave ever came, and none will.
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(close->isHovering());
    EXPECT_EQ(looks(), plain);
}

TEST_F(MainWindowTest, DraggingAnEmptySurfaceMovesTheWindow) {
    // No window manager here, so the drag follows the pointer itself.
    auto drag = [&](QWidget* surface, QPoint at) {
        const QPoint before = window->pos();
        // Taken once, before the window moves. The later events add (30, 20) to this fixed point,
        // as a real pointer's screen position would, so the result does not depend on where the
        // window has got to.
        const QPoint global = surface->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(surface, &press);
        // A move is caused by no button, but the left one is still held: hence NoButton first and
        // LeftButton in the set of pressed ones.
        QMouseEvent move(QEvent::MouseMove, at + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(surface, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, at + QPoint(30, 20), global + QPoint(30, 20),
                            Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(surface, &release);
        return window->pos() - before;
    };
    EXPECT_EQ(drag(root().bezel(), QPoint(400, 20)), QPoint(30, 20));
    EXPECT_EQ(drag(&sidebar(), QPoint(100, 470)), QPoint(30, 20));
    // The press goes to the scroll area's content, the widget that lies under the pointer there.
    EXPECT_EQ(drag(root().page()->scrollArea()->widget(), QPoint(400, 500)), QPoint(30, 20));
    // A control keeps its press.
    EXPECT_EQ(drag(sidebar().item(Pane::models), QPoint(40, 19)), QPoint(0, 0));
}

TEST_F(MainWindowTest, StaysHiddenWhileTheFirstStartFlowRuns) {
    // SetUp has already shown the window. It has to be hidden first, or the test would not tell a
    // refused show() from an ignored one.
    window->hide();
    rig.state->setOnboardingActive(true);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    rig.state->setOnboardingActive(false);
    // The same call as before now succeeds; the flag is all that changed in between.
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace quorvel
