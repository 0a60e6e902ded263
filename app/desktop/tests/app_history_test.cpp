// The history as a user meets it in the running application (scripts/run-app on a private X desktop
// with a tray host, a private sound server whose microphone hears espeak-ng, the runtimes' tiny fixture
// models): a take spoken with the push-to-talk key held shows at the top of Home and of History, above
// yesterday's; its copy button puts its text on the clipboard; "✕ Delete" in its menu asks first, and
// confirming takes it out of the history file, yesterday's entry staying.
//
// Where the cards, the menu and the dialog sit is read from the same window laid out in this process
// over a copy of the application's files; what the application shows there is compared with it.
#include "ExpectedWindow.h"
#include "RunningApp.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Overlays.h"
#include "quorvel/kit/ToyButton.h"
#include "quorvel/panes/Panes.h"
#include "quorvel/shell/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QThread>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::capture;
using test::differing;
using test::ExpectedWindow;
using test::keepScreenshot;
using test::RunningApp;
using test::waitFor;
using test::Window;
using test::xdotool;

// The history file's entries by id.
QStringList idsIn(const QString& sessions) {
    QStringList ids;
    if (const auto json = test::jsonFile(sessions); json && json->is_array())
        for (const auto& entry : *json)
            ids << QString::fromStdString(entry.value("id", std::string())).toUpper();
    return ids;
}

QString clipboard() {
    return test::output(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
}

TEST(AppHistoryTest, ATakeShowsOnTopOfHomeAndHistoryCopiesAndIsDeletedAfterTheConfirmation) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    test::PulseTestSession& sound = *desktop.sound;
    const QString data = ModelPaths::appSupport();
    const QString sessions = data + u"/history/sessions.json"_s;

    // Yesterday's dictation is in the history already.
    DictationEntry yesterday;
    yesterday.id = QUuid::createUuid();
    yesterday.date = QDateTime::currentDateTime().addDays(-1);
    yesterday.durationSec = 3;
    yesterday.polished = u"Yesterday's note."_s;
    yesterday.raw = u"yesterday's note"_s;
    yesterday.wordCountStored = 2;
    {
        SessionStore store(sessions, data + u"/history/keystrokes.json"_s);
        store.add(yesterday);
        store.flush();
    }
    const QString yesterdayId = yesterday.id.toString(QUuid::WithoutBraces).toUpper();

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    QTemporaryDir dir;
    QProcess xterm; // ends with its display
    ASSERT_TRUE(test::startNotes(xterm, dir.filePath(u"typed.txt"_s)));
    ASSERT_TRUE(
        test::speakTake(sound, app, u"Please send the quarterly report to the whole team by Friday."_s))
        << app.log().constData();
    ASSERT_TRUE(app.logged("pipeline: done", 120000)) << app.log().constData();
    ASSERT_TRUE(waitFor([&] { return idsIn(sessions).size() == 2; })) << test::readAll(sessions).constData();
    const QString takeId = idsIn(sessions).front();
    ASSERT_NE(takeId, yesterdayId) << "the take is the newest entry";

    // The main window from the tray menu's Open item: Home.
    const std::optional<test::Tray> tray = test::Tray::of(app);
    ASSERT_TRUE(tray);
    const std::optional<Window> main = tray->openMainWindow();
    ASSERT_TRUE(main);
    const auto click = [&](QPoint at) { test::clickAt(*main, at); };
    // How far what the application shows in `rect` is from the layout here, once it matches or, failing
    // that, at the deadline.
    const auto shows = [&](const QImage& expected, const QRect& rect, const QString& name) {
        QImage shown;
        waitFor([&] { return test::differing(shown = capture(*main), expected, rect) < 0.01; });
        keepScreenshot(shown, name);
        keepScreenshot(expected, name + u"-expected"_s);
        return test::differing(shown, expected, rect);
    };

    // Home lists today's take alone, its card first, as the same window laid out here shows it.
    ExpectedWindow expected(data);
    ASSERT_EQ(expected.state->sessions().entries().size(), 2u);
    QWidget* homeCard = expected.window->findChild<QWidget*>(u"home-"_s + takeId);
    ASSERT_NE(homeCard, nullptr);
    EXPECT_LT(shows(expected.shot(), expected.rectOf(homeCard), u"app-home-after-take"_s), 0.01);

    // History: the take's card at the top of TODAY, yesterday's below in its own card.
    QWidget* historyItem = expected.named(u"History"_s);
    ASSERT_NE(historyItem, nullptr);
    const QPoint historyAt = expected.centreOf(historyItem);
    expected.state->setPane(Pane::history);
    QWidget* todayCard = expected.window->findChild<QWidget*>(u"hist-today-"_s + takeId);
    QWidget* yesterdayCard = expected.window->findChild<QWidget*>(u"hist-yesterday-"_s + yesterdayId);
    ASSERT_TRUE(todayCard && yesterdayCard);
    EXPECT_LT(expected.rectOf(todayCard).bottom(), expected.rectOf(yesterdayCard).top());
    click(historyAt);
    const QImage history = expected.shot();
    EXPECT_LT(shows(history, expected.rectOf(todayCard), u"app-history-after-take"_s), 0.01);
    EXPECT_LT(shows(history, expected.rectOf(yesterdayCard), u"app-history-after-take"_s), 0.01);

    // Copy puts the take's text on the clipboard, over what was there.
    QProcess::execute(u"sh"_s, {u"-c"_s, u"printf before | xclip -selection clipboard"_s});
    ASSERT_TRUE(waitFor([] { return clipboard() == u"before"_s; }));
    const auto buttonOf = [&](QWidget* card, const QString& name) {
        for (auto* button : card->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name) return expected.centreOf(button);
        ADD_FAILURE() << "no button " << name.toStdString();
        return QPoint();
    };
    const QString polished = expected.state->sessions().entries().front().polished;
    click(buttonOf(todayCard, u"Copy text"_s));
    EXPECT_TRUE(waitFor([&] { return clipboard() == polished; }))
        << "clipboard \"" << clipboard().toStdString() << "\", the take \"" << polished.toStdString() << '"';

    // "⋯", then "✕ Delete": the dialog asks, and nothing is deleted yet. The menu's row is clicked once
    // the application shows the menu there.
    const std::optional<QImage> beforeMenu = test::captureWhen(*main, test::drawn);
    ASSERT_TRUE(beforeMenu);
    click(buttonOf(todayCard, u"More actions"_s));
    for (auto* button : todayCard->findChildren<QAbstractButton*>())
        if (button->accessibleName() == u"More actions"_s) button->click(); // the same menu, here
    expected.settle();
    MoreMenuRow* deleteRow = nullptr;
    for (auto* row : expected.window->findChildren<MoreMenuRow*>())
        if (row->item().label == u"✕ Delete"_s) deleteRow = row;
    ASSERT_NE(deleteRow, nullptr);
    const QRect deleteRect = expected.rectOf(deleteRow);
    ASSERT_TRUE(test::captureWhen(*main, [&](const QImage& shot) {
        return !test::alike(shot, *beforeMenu, deleteRect);
    })) << "the card's menu opens";
    click(deleteRect.center());
    deleteRow->click();
    expected.settle();
    auto* dialog = expected.window->findChild<ConfirmDialogView*>();
    ASSERT_NE(dialog, nullptr);
    const QPoint confirmAt = expected.centreOf(dialog->confirmButton());
    EXPECT_EQ(dialog->confirmButton()->text(), u"Delete"_s);
    // The scrim dims the page behind the dialog.
    const QPoint corner = expected.rectOf(yesterdayCard).topLeft() + QPoint(40, 8);
    const std::optional<QImage> asking = test::captureWhen(*main, [&](const QImage& shot) {
        return qGray(shot.pixel(corner)) < qGray(history.pixel(corner)) - 40;
    });
    ASSERT_TRUE(asking) << "the scrim dims the page behind the dialog";
    keepScreenshot(*asking, u"app-delete-asks"_s);
    // No event says that a save did not happen: the wait is longer than the history's save delay.
    QThread::msleep(600);
    EXPECT_EQ(idsIn(sessions).size(), 2);

    click(confirmAt);
    EXPECT_TRUE(waitFor([&] { return idsIn(sessions) == QStringList{yesterdayId}; }))
        << test::readAll(sessions).constData();
    keepScreenshot(capture(*main), u"app-history-after-delete"_s);
}

} // namespace
} // namespace quorvel
