#include "KitTestSupport.h"

#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/kit/ToyButton.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

using test::near;
using test::pixel;
using test::settle;

ConfirmRequest request(std::function<void()> action,
                       QString message = QStringLiteral("This can't be undone.")) {
    return {QUuid::createUuid(),   QStringLiteral("Delete this dictation?"),
            std::move(message),    QStringLiteral("Delete"),
            ToyButtonKind::danger, std::move(action)};
}

// A window holding a dialog, as the main window does: `dismiss` clears (deletes) it.
struct DialogHost {
    explicit DialogHost(ConfirmRequest r, QSize size = {900, 600}) {
        window.resize(size);
        dialog = new ConfirmDialogView(
            std::move(r), [this] { dismiss(); }, &window);
        window.show();
    }
    void dismiss() {
        log.push_back("dismiss");
        delete dialog; // the host drops the view at once; the dialog must not touch itself afterwards
        dialog = nullptr;
    }
    QWidget window;
    ConfirmDialogView* dialog = nullptr;
    std::vector<std::string> log;
};

TEST(ConfirmDialog, CardIs350WideCentredAndGrowsWithItsMessage) {
    DialogHost host(request({}));
    const QWidget* card = host.dialog->card();
    EXPECT_EQ(card->width(), 350);
    EXPECT_EQ(card->x() + card->width() / 2, host.window.width() / 2);
    const int shortHeight = card->height();

    DialogHost wordy(
        request({}, QString(QStringLiteral("Every word of this message has to be read. ")).repeated(8)));
    EXPECT_EQ(wordy.dialog->card()->width(), 350);
    EXPECT_GT(wordy.dialog->card()->height(), shortHeight + 40); // wraps into more lines, never cut

    DialogHost narrow(request({}), QSize(300, 500));
    EXPECT_EQ(narrow.dialog->card()->width(), 300);

    // Cancel on the left of the confirming button, both at the right edge, 9 apart
    const QRect cancel = host.dialog->cancelButton()->geometry();
    const QRect confirm = host.dialog->confirmButton()->geometry();
    EXPECT_EQ(confirm.left() - cancel.right() - 1, 9);
    EXPECT_EQ(card->width() - confirm.right() - 1, 22);
    EXPECT_EQ(host.dialog->confirmButton()->kind(), ToyButtonKind::danger);
}

TEST(ConfirmDialog, ConfirmDismissesBeforeTheActionRuns) {
    DialogHost* hostRef = nullptr;
    bool clearedWhenRun = false;
    DialogHost host(request([&] {
        hostRef->log.push_back("action");
        clearedWhenRun = hostRef->dialog == nullptr;
    }));
    hostRef = &host;
    QTest::mouseClick(host.dialog->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(host.log, (std::vector<std::string>{"dismiss", "action"}));
    EXPECT_TRUE(clearedWhenRun); // an action may place a new request: the old one is gone
}

TEST(ConfirmDialog, BackdropAndCancelDismissWithoutTheAction) {
    bool ran = false;
    {
        DialogHost host(request([&] { ran = true; }));
        // a press on the backdrop is enough (the host drops the dialog, so no release reaches it)
        QTest::mousePress(host.dialog, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(host.log, std::vector<std::string>{"dismiss"});
    }
    {
        DialogHost host(request([&] { ran = true; }));
        QTest::mouseClick(host.dialog->card(), Qt::LeftButton, {}, QPoint(30, 10)); // on the card: nothing
        EXPECT_TRUE(host.log.empty());
        QTest::mouseClick(host.dialog->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(host.log, std::vector<std::string>{"dismiss"});
    }
    EXPECT_FALSE(ran);
}

TEST(ConfirmDialog, BindsNeitherReturnNorEscape) {
    bool ran = false;
    DialogHost host(request([&] { ran = true; }));
    for (QWidget* target : {static_cast<QWidget*>(host.dialog), host.dialog->card()}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(ran);
}

TEST(ConfirmDialog, CardPopsInOverTheDimmedBackdrop) {
    DialogHost host(request({}), QSize(500, 300));
    host.window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Theme::bg);
    host.window.setPalette(palette);
    AnimationClock::shared().advance(0.02);
    EXPECT_TRUE(host.dialog->appeared());
    const QImage early = host.window.grab().toImage();
    settle();
    QImage image(host.window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    host.window.render(&image);
    test::keep(image, QStringLiteral("confirm@2"));
    const QRect card = host.dialog->card()->geometry();
    // the scrim lets the background show through; the card is opaque with a 6 ink shadow
    const QColor scrim = pixel(image, 5, 5);
    EXPECT_NE(scrim, Theme::ink);
    EXPECT_LT(scrim.lightness(), QColor(Theme::bg).lightness());
    EXPECT_EQ(pixel(image, card.center().x(), card.bottom() - 5), Theme::card);
    EXPECT_EQ(pixel(image, card.center().x(), card.bottom() + 1 + 4), Theme::ink);
    // early in the pop the card is still partly transparent and smaller
    EXPECT_NE(early.pixelColor(card.left() + 3, card.center().y()), Theme::card);
}

MoreMenuRequest menu(std::vector<std::string>* log) {
    const auto item = [log](const char* label, bool destructive) {
        return MoreMenuItem{QUuid::createUuid(), QString::fromLatin1(label), destructive,
                            [log, label] { log->push_back(label); }};
    };
    return {QUuid::createUuid(), QRectF(100, 80, 29, 29), {item("Copy raw", false), item("Delete", true)}};
}

TEST(MoreMenu, Is178WideAndChoosingARowDismissesFirst) {
    std::vector<std::string> log;
    auto* view = new MoreMenuView(menu(&log), [&] { log.push_back("dismiss"); });
    test::Stage stage(view, 10);
    EXPECT_EQ(view->width(), 178);
    const auto rows = view->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->width(), 178 - 10); // stretched to the inner width
    EXPECT_EQ(rows[1]->geometry().top() - rows[0]->geometry().bottom() - 1, 2);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss", "Delete"}));

    test::hover(*rows[1], true);
    settle();
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("moremenu@2"));
    const QRect row = rows[1]->geometry().translated(10, 10);
    EXPECT_EQ(pixel(image, row.left() + 4, row.center().y()), Theme::alt);        // the hover highlight
    EXPECT_EQ(pixel(image, 10 + 178 + 2, 10 + view->height() / 2.0), Theme::ink); // shadow of 4
}

TEST(MoreMenu, KeyboardMovesBetweenRowsAndEscapeDismisses) {
    std::vector<std::string> log;
    auto* view = new MoreMenuView(menu(&log), [&] { log.push_back("dismiss"); });
    test::Stage stage(view, 10);
    stage.showActive();
    view->rows()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view->rows()[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(log, (std::vector<std::string>{"dismiss", "Delete"}));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(log.back(), "dismiss");
}

TEST(WindowFrames, ReportedFramesAreInRootCoordinatesAndTheLaterWins) {
    QWidget root;
    root.resize(400, 300);
    auto* panel = new QWidget(&root);
    panel->setGeometry(50, 40, 200, 200);
    auto* first = new QWidget(panel);
    first->setGeometry(10, 10, 29, 29);
    auto* second = new QWidget(panel);
    second->setGeometry(100, 20, 29, 29);
    auto* other = new QWidget(&root);
    other->setGeometry(300, 200, 20, 20);
    reportWindowFrame(first, QStringLiteral("hist-1"));
    reportWindowFrame(second, QStringLiteral("hist-1"));
    reportWindowFrame(other, QStringLiteral("home-2"));
    const auto frames = WindowFramePreference::collect(&root);
    EXPECT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.value(QStringLiteral("hist-1")), QRectF(150, 60, 29, 29));
    EXPECT_EQ(frames.value(QStringLiteral("home-2")), QRectF(300, 200, 20, 20));
    panel->move(0, 0); // frames are read as laid out now
    EXPECT_EQ(WindowFramePreference::collect(&root).value(QStringLiteral("hist-1")), QRectF(100, 20, 29, 29));
}

TEST(Toast, IsADarkCardWithLightTextAndAnInkShadow) {
    auto* toast = new ToastView(QStringLiteral("Copied"));
    test::Stage stage(toast, 10);
    const QImage image = stage.render(2);
    test::keep(image, QStringLiteral("toast@2"));
    EXPECT_EQ(pixel(image, 10 + 6, 10 + toast->height() / 2.0), Theme::ink);
    EXPECT_EQ(pixel(image, 10 + toast->width() + 2, 10 + toast->height() / 2.0), Theme::ink);
    EXPECT_EQ(pixel(image, 10 + toast->width() + 5, 10 + toast->height() / 2.0), QColor(Qt::white));
    int light = 0; // the message is drawn in the card colour
    for (int x = 20; x < toast->width() - 20; ++x)
        light += near(pixel(image, 10 + x, 10 + toast->height() / 2.0), Theme::card, 30);
    EXPECT_GT(light, 0);
}

} // namespace
} // namespace quorvel
