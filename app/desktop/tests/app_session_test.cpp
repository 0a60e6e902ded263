// The application as a user meets it, started the way `make run` starts it (scripts/run-app, the same
// binary, the desktop's own variables) on a private X desktop with a window manager, a tray host and a
// session bus, and a private sound server whose microphone hears espeak-ng: the tray icon opens the menu,
// the menu the main window, the sidebar switches panes and folds, the pill rests at the bottom; the
// push-to-talk key held through XTest records speech, and the text lands in an xterm. SIGTERM right after
// the take, with the history's save still pending, leaves that file and the settings whole and current.
//
// No real model weights here: the speech runtime's tiny fixture sits in the data folder as a finished
// download would leave it (with the download's own record), and the polish tier is the language-model
// runtime's tiny fixture. They do not transcribe real words; the checks are that the road runs and that
// what it made is what the xterm received.
#include "AppStateTestSupport.h"
#include "FakeLoginItem.h"
#include "RunningApp.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/shell/MainWindow.h"

#include <QStandardPaths>
#include <QThread>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::capture;
using test::jsonFile;
using test::keep;
using test::RunningApp;
using test::waitFor;
using test::Window;
using test::windowNamed;
using test::windowsOf;
using test::xdotool;

// Where things sit inside the main window, laid out by the same code in this process.
struct WindowLayout {
    WindowLayout() {
        Fonts::load();
        MainWindow window(state, views, nullptr);
        window.resize(MainWindow::fixedSize);
        window.show();
        QCoreApplication::processEvents();
        // Found as a screen reader finds them, by their accessible names.
        const auto named = [&](const QString& name) {
            for (QWidget* widget : window.findChildren<QWidget*>())
                if (widget->accessibleName() == name) return widget;
            ADD_FAILURE() << "no widget named " << name.toStdString();
            return static_cast<QWidget*>(&window);
        };
        const auto centre = [&](QWidget* widget) {
            return widget->mapTo(&window, QPoint(widget->width() / 2, widget->height() / 2));
        };
        history = centre(named(Panes::title(Pane::history)));
        toggle = centre(named(u"Toggle sidebar"_s));
        QWidget* sidebar = named(u"Sidebar"_s);
        sidebarWidth = sidebar->width();
        bezelHeight = sidebar->mapTo(&window, QPoint(0, 0)).y(); // the sidebar starts below the top strip
    }
    QTemporaryDir folder;
    test::FakeLoginItem login;
    AppState state{test::environmentIn(folder.path(), Clock::system(), login)};
    PaneViews views;
    QPoint history, toggle;
    int sidebarWidth = 0, bezelHeight = 0;
};

TEST(AppSessionTest, TrayMenuWindowSidebarPillThenATakeIntoAnXtermAndSigtermKeepsThePendingSaves) {
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    test::PulseTestSession& sound = *desktop.sound;
    const QString data = ModelPaths::appSupport();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const WindowLayout layout;

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    ASSERT_TRUE(app.log().contains("tray icon shown")) << app.log().constData();

    // In the tray, at the top right where trayer sits; the pill rests at the bottom of the screen.
    std::optional<Window> icon, pill;
    ASSERT_TRUE(waitFor([&] {
        icon = pill = std::nullopt;
        for (const Window& w : windowsOf(app.pid())) {
            if (w.rect.top() < 40 && w.rect.left() > 1000) icon = w;
            if (w.rect.top() > 600) pill = w;
        }
        return icon && pill;
    })) << "tray icon and pill on screen";
    EXPECT_LE(icon->rect.width(), 40);
    EXPECT_NEAR(pill->rect.center().x(), 640, 8) << "the pill sits at the bottom centre";

    // A click on the icon opens the menu; from its bottom: Quit, Send feedback, Settings, Open.
    const auto openMenuItem = [&](const QStringList& keys) {
        const size_t before = windowsOf(app.pid()).size();
        xdotool({u"mousemove"_s, u"--sync"_s, QString::number(icon->rect.center().x()),
                 QString::number(icon->rect.center().y())});
        xdotool({u"click"_s, u"1"_s});
        if (!waitFor([&] { return windowsOf(app.pid()).size() > before; }, 10000)) return false;
        QThread::msleep(300);
        return xdotool(QStringList{u"key"_s, u"--delay"_s, u"80"_s} + keys);
    };
    ASSERT_TRUE(openMenuItem({u"Up"_s, u"Up"_s, u"Up"_s, u"Up"_s, u"Return"_s}));
    std::optional<Window> main;
    ASSERT_TRUE(waitFor([&] { return (main = windowNamed(u"quorvel"_s)).has_value(); }))
        << "the menu's Open entry shows the main window";
    QThread::msleep(800);
    const QImage home = capture(*main);
    ASSERT_EQ(home.size(), MainWindow::fixedSize);

    // The sidebar: History replaces the page, and the sidebar stays as it was.
    const QRect page(layout.sidebarWidth, layout.bezelHeight, home.width() - layout.sidebarWidth,
                     home.height() - layout.bezelHeight);
    const QRect sidebar(0, layout.bezelHeight, layout.sidebarWidth, home.height() - layout.bezelHeight);
    const auto click = [&](QPoint at) {
        xdotool({u"mousemove"_s, u"--sync"_s, u"--window"_s, main->id, QString::number(at.x()),
                 QString::number(at.y())});
        xdotool({u"click"_s, u"1"_s});
        QThread::msleep(800);
    };
    click(layout.history);
    const QImage expanded = capture(*main);
    keep(expanded, u"app-main-window-expanded"_s);
    EXPECT_NE(expanded.copy(page), home.copy(page)) << "History replaced the home page";

    click(layout.toggle);
    const QImage collapsed = capture(*main);
    keep(collapsed, u"app-main-window-collapsed"_s);
    EXPECT_NE(collapsed.copy(sidebar), expanded.copy(sidebar)) << "the sidebar folded to its rail";
    // The rail is narrower: the column just right of it now shows the page, as in the expanded page.
    const int railRight = qRound(Theme::sidebarCollapsedWidth) + 10;
    EXPECT_NE(collapsed.pixel(railRight, 400), expanded.pixel(railRight, 400));
    click(layout.toggle);
    EXPECT_EQ(capture(*main).copy(sidebar), expanded.copy(sidebar)) << "and unfolded again";

    // A settings change from the menu just before the take: "Hide pill" (its resting look only).
    ASSERT_TRUE(openMenuItem({u"Down"_s, u"Down"_s, u"Return"_s}));
    ASSERT_TRUE(waitFor([&] {
        const auto settings = jsonFile(config + u"/quorvel/settings.json"_s);
        return settings && settings->value("qv.pillRestHidden", false);
    })) << test::readAll(config + u"/quorvel/settings.json"_s).constData();

    // An xterm with the focus, its input written to a file as it arrives.
    QTemporaryDir dir;
    const QString typed = dir.filePath(u"typed.txt"_s);
    QProcess xterm; // ends with its display
    ASSERT_TRUE(test::startNotes(xterm, typed));

    // The take: right Ctrl held while the speech plays into the microphone.
    ASSERT_TRUE(
        test::speakTake(sound, app, u"Please send the quarterly report to the whole team by Friday."_s))
        << app.log().constData();

    // The moment the take is done its history entry waits for its save: SIGTERM then.
    ASSERT_TRUE(app.logged("pipeline: done", 120000)) << app.log().constData();
    const bool savePending = !QFile::exists(data + u"/history/sessions.json"_s);
    ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(30000));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    app.logged("saved; quitting", 1000);
    EXPECT_TRUE(app.log().contains("saved; quitting")) << app.log().constData();
    EXPECT_TRUE(savePending) << "the history had already been saved: the signal came too late to tell";

    // What the take made is what the xterm received, and the history holds it.
    const auto activity = QString::fromUtf8(test::readAll(data + u"/recordings/activity.jsonl"_s)).trimmed();
    const auto record =
        DictationRecord::fromJson(nlohmann::json::parse(activity.toStdString(), nullptr, false));
    ASSERT_TRUE(record) << activity.toStdString();
    EXPECT_TRUE(AppCategoryRules::isTerminal(record->appBundleID)) << record->appBundleID.toStdString();
    EXPECT_FALSE(record->polished.isEmpty());
    EXPECT_GT(record->durationSec, 2.0);
    EXPECT_TRUE(waitFor([&] { return QString::fromUtf8(test::readAll(typed)) == record->polished; }, 5000))
        << "xterm got \"" << test::readAll(typed).constData() << "\", the take made \""
        << record->polished.toStdString() << '"';
    const auto sessions = jsonFile(data + u"/history/sessions.json"_s);
    ASSERT_TRUE(sessions && sessions->is_array() && sessions->size() == 1)
        << test::readAll(data + u"/history/sessions.json"_s).constData();
    EXPECT_EQ(QString::fromStdString((*sessions)[0].value("polished", std::string())), record->polished);
    const auto settings = jsonFile(config + u"/quorvel/settings.json"_s);
    ASSERT_TRUE(settings && settings->is_object());
    EXPECT_TRUE(settings->value("qv.pillRestHidden", false));
}

} // namespace
} // namespace quorvel
