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
#include "AppProcess.h"
#include "AppStateTestSupport.h"
#include "CoreTestSupport.h"
#include "FakeLoginItem.h"
#include "LmFixtures.h"
#include "PulseTestSession.h"
#include "RunningApp.h"
#include "WaitUntil.h"
#include "XSession.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/shell/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return test::waitUntil(done, ms);
}

using test::output;
using test::xdotool;

struct Window {
    QString id;
    QRect rect; // on the screen
};

Window located(const QString& id) {
    // WINDOW=..., X=..., Y=..., WIDTH=..., HEIGHT=..., SCREEN=...
    QMap<QString, int> values;
    for (const QString& line : output(u"xdotool"_s, {u"getwindowgeometry"_s, u"--shell"_s, id}).split(u'\n'))
        values[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
    return {id, QRect(values[u"X"_s], values[u"Y"_s], values[u"WIDTH"_s], values[u"HEIGHT"_s])};
}

// The visible top-level windows of a process, with where they are.
std::vector<Window> windowsOf(qint64 pid) {
    std::vector<Window> windows;
    for (const QString& id :
         output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid)})
             .split(u'\n', Qt::SkipEmptyParts))
        windows.push_back(located(id));
    return windows;
}

std::optional<Window> windowNamed(const QString& name) {
    const QString id =
        output(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^"_s + name + u"$"_s})
            .section(u'\n', 0, 0);
    if (id.isEmpty()) return std::nullopt;
    return located(id);
}

// The window as the screen shows it (its shape applied, what lies around its corners included).
QImage capture(const Window& window) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shot.png"_s);
    QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, path});
    return QImage(path).copy(window.rect).convertToFormat(QImage::Format_RGB32);
}

void keep(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QV_APP_SCREENSHOTS));
    image.save(QStringLiteral(QV_APP_SCREENSHOTS) + u'/' + name + u".png"_s);
}

std::optional<nlohmann::json> jsonFile(const QString& path) {
    auto value = nlohmann::json::parse(test::readAll(path).toStdString(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// The data folder as the first use of the application would leave it after both downloads: the speech
// model with the download's record, and the polish tier "flash".
void installModels() {
    const QString speech = ParakeetTranscriber::defaultBundleDir();
    ASSERT_TRUE(QDir().mkpath(speech));
    for (const QString& name : {u"config.json"_s, u"model.safetensors"_s})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QV_ASR_TEST_DATA "/models/mixed/") + name, speech + u'/' + name));
    ASSERT_EQ(SpeechModelDownloader::writeRecord(speech, SpeechModelSource::builtIn()), std::nullopt);
    ASSERT_TRUE(SpeechModelDownloader().isInstalled(speech));
    ASSERT_TRUE(test::copyLmFixture("qwen3-f32", ModelPaths::llm() + u"/flash"_s));
    ASSERT_TRUE(TierManifest::upsert(u"flash"_s, u"Flash"_s, u"1"_s, std::nullopt));
    test::writeReturningUser(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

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

using test::RunningApp;

TEST(AppSessionTest, TrayMenuWindowSidebarPillThenATakeIntoAnXtermAndSigtermKeepsThePendingSaves) {
    test::XSession desktop;
    ASSERT_TRUE(desktop.start({u"--tray"_s}));
    test::PulseTestSession sound;
    ASSERT_TRUE(sound.ok());
    installModels();
    if (HasFatalFailure()) return;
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

    // An xterm with the focus, its input written to a file as it arrives. xterm has no key that pastes
    // the clipboard out of the box; it gets the one other terminals have (Ctrl+Shift+V).
    QTemporaryDir dir;
    const QString typed = dir.filePath(u"typed.txt"_s);
    QProcess xterm; // ends with its display
    QProcessEnvironment xtermEnv = QProcessEnvironment::systemEnvironment();
    xtermEnv.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    xterm.setProcessEnvironment(xtermEnv);
    xterm.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xterm.start(u"xterm"_s, {u"-xrm"_s,
                             u"XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                             u"insert-selection(CLIPBOARD)"_s,
                             u"-T"_s, u"Notes"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                             u"stty -icanon -echo; exec cat > \"$0\""_s, typed});
    std::optional<Window> notes;
    ASSERT_TRUE(waitFor([&] { return (notes = windowNamed(u"Notes"_s)) && QFile::exists(typed); }));
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, notes->id}));

    // The take: right Ctrl held while the speech plays into the microphone.
    const auto recording = [&] {
        return sound.pactl({u"list"_s, u"source-outputs"_s})
            .contains(u"application.process.id = \"%1\""_s.arg(app.pid()));
    };
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Control_R"_s}));
    ASSERT_TRUE(waitFor(recording)) << app.log().constData();
    ASSERT_EQ(
        QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                          {u"speak"_s, u"Please send the quarterly report to the whole team by Friday."_s}),
        0);
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Control_R"_s}));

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
