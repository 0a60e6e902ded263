// The application as a user meets it, started the way `make run` starts it (scripts/run-app, the same
// binary, the desktop's own variables) on a private X desktop with a window manager, a tray host and a
// session bus, and a private sound server whose microphone hears espeak-ng: the tray icon opens the menu,
// the menu the main window, the sidebar switches panes and folds, the pill rests at the bottom; the
// push-to-talk key held through XTest records speech, and the text lands in an xterm. SIGTERM right after
// the take, with the history's save still pending, leaves that file and the settings whole and current.
// A push-to-talk key recorded in the Dictation pane starts the next take, which ticks and pops on the
// speakers while the music playing meanwhile dips and comes back to its exact volume; the Advanced
// pane writes the autostart entry and hands the recordings folder to the desktop's opener. SIGTERM while
// a take holds the music down leaves it at its own volume as the process ends.
//
// No real model weights here: the speech runtime's tiny fixture sits in the data folder as a finished
// download would leave it (with the download's own record), and the polish tier is the language-model
// runtime's tiny fixture. They do not transcribe real words; the checks are that the road runs and that
// what it made is what the xterm received.
#include "AppStateTestSupport.h"
#include "BackendServerProcess.h"
#include "CoreTestSupport.h"
#include "DrawnLines.h"
#include "FakeLoginItem.h"
#include "LmFixtures.h"
#include "PcmWav.h"
#include "PulseTestSession.h"
#include "RunningApp.h"
#include "WaitUntil.h"
#include "XSession.h"
#include "quorvel/asr/Recogniser.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/desktop/AppCategoryRules.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/core/stores/DictationRecord.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/kit/Labels.h"
#include "quorvel/kit/Theme.h"
#include "quorvel/panes/Panes.h"
#include "quorvel/platform/audio/FfmpegFileLoader.h"
#include "quorvel/shell/MainWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

using test::capture;
using test::installModels;
using test::jsonFile;
using test::keepScreenshot;
using test::output;
using test::RunningApp;
using test::Tray;
using test::typeKeys;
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
        dictation = centre(named(Panes::title(Pane::dictation)));
        transcribe = centre(named(Panes::title(Pane::transcribe)));
        toggle = centre(named(u"Toggle sidebar"_s));
        QWidget* sidebar = named(u"Sidebar"_s);
        const int bezelHeight = sidebar->mapTo(&window, QPoint(0, 0)).y(); // below the top strip
        const QSize size = MainWindow::fixedSize;
        page = QRect(sidebar->width(), bezelHeight, size.width() - sidebar->width(),
                     size.height() - bezelHeight);
        sidebarRect = QRect(0, bezelHeight, sidebar->width(), size.height() - bezelHeight);
        state.setPane(Pane::dictation);
        QCoreApplication::processEvents();
        QWidget* change = named(u"Change push-to-talk key"_s);
        changePushToTalk = centre(change);
        // The key cap beside it, which gives way to the listening chip while a key is recorded.
        if (auto* cap = change->parentWidget()->findChild<KbdChip*>())
            keyCap = QRect(cap->mapTo(&window, QPoint(0, 0)), cap->size());
        else
            ADD_FAILURE() << "no key cap beside the push-to-talk key's Change button";
        lowerMusic = centre(named(u"Lower music while talking"_s));
        advanced = centre(named(Panes::title(Pane::advanced)));
        state.setPane(Pane::advanced);
        QCoreApplication::processEvents();
        launchAtLogin = centre(named(u"Launch at login"_s));
        openRecordings = centre(named(u"Open recordings folder"_s));
    }
    QTemporaryDir folder;
    test::FakeLoginItem login;
    AppState state{test::environmentIn(folder.path(), Clock::system(), login)};
    PaneViews views = [this] {
        PaneViews v;
        installPanes(v, PaneServices{.state = state});
        return v;
    }();
    QPoint history, dictation, transcribe, toggle, changePushToTalk, lowerMusic, advanced, launchAtLogin,
        openRecordings;
    QRect page, sidebarRect, keyCap;
};

// A sidebar entry clicked, and the window once that page has taken the place of the one it showed and
// come to rest.
std::optional<QImage> openPane(const Window& main, const WindowLayout& layout, QPoint entry) {
    const QImage before = capture(main);
    test::clickAt(main, entry);
    return test::captureWhen(main,
                             [&](const QImage& shot) { return !test::alike(shot, before, layout.page); });
}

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

    const Tray tray{app, *icon};
    const std::optional<Window> main = tray.openMainWindow();
    ASSERT_TRUE(main) << "the menu's Open entry shows the main window";
    const QImage home = capture(*main);
    ASSERT_EQ(home.size(), MainWindow::fixedSize);

    // The sidebar: History replaces the page, and the sidebar stays as it was. Each click's answer is
    // taken once the window shows it and has come to rest.
    const QRect sidebar = layout.sidebarRect;
    const auto click = [&](QPoint at) { test::clickAt(*main, at); };
    const auto shownWhen = [&](const std::function<bool(const QImage&)>& done) {
        return test::captureWhen(*main, done);
    };
    const std::optional<QImage> expanded = openPane(*main, layout, layout.history);
    ASSERT_TRUE(expanded) << "History replaced the home page";
    keepScreenshot(*expanded, u"app-main-window-expanded"_s);

    // The rail is narrower: the column just right of it now shows the page, as in the expanded page.
    const int railRight = qRound(Theme::sidebarCollapsedWidth) + 10;
    click(layout.toggle);
    const std::optional<QImage> collapsed = shownWhen(
        [&](const QImage& shot) { return shot.pixel(railRight, 400) != expanded->pixel(railRight, 400); });
    ASSERT_TRUE(collapsed) << "the page moved into the sidebar's column";
    keepScreenshot(*collapsed, u"app-main-window-collapsed"_s);
    EXPECT_NE(collapsed->copy(sidebar), expanded->copy(sidebar)) << "the sidebar folded to its rail";
    click(layout.toggle);
    EXPECT_TRUE(shownWhen([&](const QImage& shot) { return shot.copy(sidebar) == expanded->copy(sidebar); }))
        << "and unfolded again";

    // A settings change from the menu just before the take: "Hide pill" (its resting look only).
    ASSERT_TRUE(tray.choose({u"Down"_s, u"Down"_s, u"Return"_s}));
    ASSERT_TRUE(waitFor([&] {
        const auto settings = jsonFile(config + u"/quorvel/settings.json"_s);
        return settings && settings->value("qv.pillRestHidden", false);
    })) << test::readAll(config + u"/quorvel/settings.json"_s).constData();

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
    // The saves and the exit, whatever the models and the sound server still hold. How long that takes
    // is printed, not checked: on a loaded machine most of it is the wait for a processor.
    QElapsedTimer quitting;
    quitting.start();
    ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(30000));
    std::cout << "the quit took " << quitting.elapsed() << " ms\n";
    RecordProperty("quitMs", int(quitting.elapsed()));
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
    EXPECT_TRUE(waitFor([&] { return QString::fromUtf8(test::readAll(typed)) == record->polished; }))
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

TEST(
    AppSessionTest,
    AKeyRecordedInTheDictationPaneStartsTheNextTakeWithItsSoundsAndTheMusicLoweredThenAdvancedReachesTheDesktop) {
    test::XSession desktop;
    ASSERT_TRUE(desktop.start({u"--tray"_s}));
    test::PulseTestSession sound;
    ASSERT_TRUE(sound.ok());
    sound.addSpeakers(); // the cues play there, and the music
    installModels();
    if (HasFatalFailure()) return;
    const QString settingsFile =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/quorvel/settings.json"_s;
    const auto setting = [&](const char* key) {
        const auto settings = jsonFile(settingsFile);
        return settings && settings->contains(key) ? (*settings)[key] : nlohmann::json();
    };
    const WindowLayout layout;
    // The desktop's opener, as the application finds it on the PATH: it writes down what it is given.
    QTemporaryDir bin;
    const QString opened = bin.filePath(u"opened.txt"_s);
    {
        QFile opener(bin.filePath(u"xdg-open"_s));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$1\" >> \"" + opened.toUtf8() + "\"\n");
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    RunningApp app;
    qputenv("PATH", path);
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    const std::optional<Tray> tray = Tray::of(app);
    ASSERT_TRUE(tray);
    const std::optional<Window> main = tray->openMainWindow();
    ASSERT_TRUE(main);
    const auto click = [&](QPoint at) { test::clickAt(*main, at); };

    // The Dictation pane: lower music on, and the right Alt key recorded as the push-to-talk key once
    // the pane listens for it (its key cap gives way to the listening chip).
    ASSERT_TRUE(openPane(*main, layout, layout.dictation));
    click(layout.lowerMusic);
    ASSERT_TRUE(waitFor([&] { return setting("qv.lowerMusic") == true; }));
    const QImage keyCapShown = capture(*main).copy(layout.keyCap);
    click(layout.changePushToTalk);
    ASSERT_TRUE(waitFor([&] { return capture(*main).copy(layout.keyCap) != keyCapShown; }))
        << "the pane listens for a key";
    ASSERT_TRUE(xdotool({u"key"_s, u"Alt_R"_s}));
    ASSERT_TRUE(waitFor([&] { return setting("qv.pushToTalkKey") == "right alt"; }))
        << test::readAll(settingsFile).constData();
    keepScreenshot(capture(*main), u"app-dictation-pane"_s);

    // Music plays on the speakers at a volume of its own.
    std::unique_ptr<QProcess> player;
    const quint32 music = test::PulseTestSession::playForever(u"speakers"_s, player);
    test::PulseTestSession::pactl({u"set-sink-input-volume"_s, QString::number(music), u"70%"_s, u"55%"_s});
    const std::vector<quint32> musicVolume = test::PulseTestSession::playbackVolumes().at(music);
    const auto musicNow = [&] { return test::PulseTestSession::playbackVolumes().at(music); };
    test::MonitorRecorder speakers;

    QTemporaryDir dir;
    const QString typed = dir.filePath(u"typed.txt"_s);
    QProcess xterm; // ends with its display
    ASSERT_TRUE(test::startNotes(xterm, typed));

    // The take, on the new key: the tick, the music down while it records, then the pop and the music
    // back exactly.
    const auto recording = [&] { return test::recordsMicrophone(sound, app); };
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Alt_R"_s}));
    ASSERT_TRUE(waitFor(recording)) << app.log().constData();
    EXPECT_TRUE(speakers.nextSound()) << "the tick";
    ASSERT_TRUE(waitFor([&] { return musicNow().at(0) < musicVolume.at(0); })) << "the music dips";
    EXPECT_LT(musicNow().at(1), musicVolume.at(1));
    ASSERT_EQ(QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                                {u"speak"_s, u"Remind me to water the plants on Sunday."_s}),
              0);
    ASSERT_TRUE(xdotool({u"keyup"_s, u"Alt_R"_s}));
    ASSERT_TRUE(app.logged("pipeline: done", 120000)) << app.log().constData();
    EXPECT_TRUE(waitFor([&] { return musicNow() == musicVolume; })) << "the music comes back exactly";
    EXPECT_TRUE(speakers.nextSound()) << "the pop";
    EXPECT_TRUE(waitFor([&] { return !test::readAll(typed).isEmpty(); })) << "the text arrived";

    // Advanced: launch at login is the autostart entry, and Open hands the recordings folder to the
    // desktop's opener.
    const QString autostart = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              u"/autostart/quorvel.desktop"_s;
    const bool wasRegistered = QFile::exists(autostart);
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, main->id}));
    ASSERT_TRUE(openPane(*main, layout, layout.advanced));
    click(layout.launchAtLogin);
    EXPECT_TRUE(waitFor([&] { return QFile::exists(autostart) != wasRegistered; }));
    EXPECT_TRUE(waitFor([&] { return setting("qv.launchAtLogin") == !wasRegistered; }));
    click(layout.openRecordings);
    EXPECT_TRUE(waitFor([&] {
        return QString::fromUtf8(test::readAll(opened)).trimmed() ==
               QUrl::fromLocalFile(ModelPaths::appSupport() + u"/recordings"_s).toString();
    })) << test::readAll(opened).constData();
    keepScreenshot(capture(*main), u"app-advanced-pane"_s);
}

// The session ends (SIGTERM) while a take records with "Lower music while talking" on: the music another
// program plays is at its own volume again once the process has gone, not only at the next start.
TEST(AppSessionTest, SigtermDuringATakeSetsTheLoweredMusicBackBeforeTheProcessEnds) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    ASSERT_TRUE(QDir().mkpath(config + u"/quorvel"_s));
    ASSERT_TRUE(test::writeAll(config + u"/quorvel/settings.json"_s,
                               R"({"completedOnboarding": true, "qv.lowerMusic": true})"));
    test::TakeDesktop desktop;
    ASSERT_TRUE(desktop.start());
    desktop.sound->addSpeakers();
    std::unique_ptr<QProcess> player;
    const quint32 music = test::PulseTestSession::playForever(u"speakers"_s, player);
    test::PulseTestSession::pactl({u"set-sink-input-volume"_s, QString::number(music), u"70%"_s, u"55%"_s});
    const std::vector<quint32> musicVolume = test::PulseTestSession::playbackVolumes().at(music);
    const auto musicNow = [&] { return test::PulseTestSession::playbackVolumes().at(music); };

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    ASSERT_TRUE(xdotool({u"keydown"_s, u"Control_R"_s}));
    ASSERT_TRUE(waitFor([&] { return test::recordsMicrophone(*desktop.sound, app); }))
        << app.log().constData();
    ASSERT_TRUE(waitFor([&] { return musicNow().at(0) < musicVolume.at(0); })) << "the music dips";

    ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    ASSERT_TRUE(app.process().waitForFinished(30000));
    EXPECT_TRUE(xdotool({u"keyup"_s, u"Control_R"_s}));
    EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process().exitCode(), 0);
    EXPECT_EQ(musicNow(), musicVolume) << "the music is back as the process ends\n" << app.log().constData();
}

// What the speech runtime makes of a file's samples with the model installModels() puts in place.
QString runtimeText(const QString& file) {
    const AudioFileLoad load = audio::FfmpegFileLoader::decode(QUrl::fromLocalFile(file));
    if (load.error) return load.error->description();
    auto model = asr::loadModel(QV_ASR_TEST_DATA "/models/mixed", asr::defaultLoadParams());
    if (!model) return u"no model"_s;
    asr::Recogniser recogniser(*model);
    asr::DecoderState state = recogniser.makeDecoderState();
    const auto result = recogniser.transcribe(load.samples, state);
    return result ? QString::fromStdString(result->text).trimmed() : u"failed"_s;
}

// The transcribe pane as the application lays it out, with the transcripts it has saved: where its
// drop zone, its rows, and an opened transcript's Export button and menu rows are in the window.
struct TranscribeLayout {
    explicit TranscribeLayout(const QString& savedTranscripts) {
        Fonts::load();
        QDir().mkpath(folder.filePath(u"data"_s));
        QFile::copy(savedTranscripts, folder.filePath(u"data/transcripts.json"_s));
        state = std::make_unique<AppState>(test::environmentIn(folder.path(), Clock::system(), login));
        state->setPane(Pane::transcribe);
        installPanes(views, PaneServices{.state = *state});
        window = std::make_unique<MainWindow>(*state, views, nullptr);
        window->resize(MainWindow::fixedSize);
        window->show();
        QCoreApplication::processEvents();
    }
    QWidget* named(const QString& name) const {
        for (QWidget* widget : window->findChildren<QWidget*>())
            if (widget->accessibleName() == name && widget->isVisible()) return widget;
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return window.get();
    }
    QRect rectOf(QWidget* widget) const {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    QPoint centre(QWidget* widget) const { return rectOf(widget).center(); }
    // The row of the `index`th transcript, newest first: its name label's centre.
    QPoint row(int index) const {
        const TranscriptItem& item = state->transcripts().items().at(std::size_t(index));
        return centre(named(item.name));
    }
    void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        QCoreApplication::processEvents();
    }
    QTemporaryDir folder;
    test::FakeLoginItem login;
    std::unique_ptr<AppState> state;
    PaneViews views;
    std::unique_ptr<MainWindow> window;
};

// Files given to the Transcribe pane through its file dialog, as a person does it: a WAV, an MP3 and a
// video, each spoken by espeak-ng, become transcripts of what the speech runtime hears in them; an
// opened transcript exports as text, Markdown and PDF through the save dialog, and each file opens with
// its text.
TEST(AppSessionTest, FilesGivenToTheTranscribePaneBecomeTranscriptsThatExport) {
    test::XSession desktop;
    ASSERT_TRUE(desktop.start({}));
    test::PulseTestSession sound;
    ASSERT_TRUE(sound.ok());
    installModels();
    if (HasFatalFailure()) return;
    QTemporaryDir media;
    const auto tool = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    const QString wav = media.filePath(u"speech.wav"_s), mp3 = media.filePath(u"speech.mp3"_s),
                  video = media.filePath(u"speech.mp4"_s);
    ASSERT_TRUE(tool(u"espeak-ng"_s, {u"-w"_s, wav, u"Please send the quarterly report by Friday."_s}));
    ASSERT_TRUE(tool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-i"_s, wav, u"-c:a"_s, u"libmp3lame"_s, mp3}));
    ASSERT_TRUE(tool(u"ffmpeg"_s,
                     {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=10"_s,
                      u"-i"_s, wav, u"-shortest"_s, u"-c:v"_s, u"mpeg4"_s, u"-c:a"_s, u"aac"_s, video}));
    const QString saved = ModelPaths::appSupport() + u"/transcripts.json"_s;
    const WindowLayout layout;

    RunningApp app;
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    std::optional<Window> main;
    ASSERT_TRUE(waitFor([&] { return (main = windowNamed(u"quorvel"_s)).has_value(); }))
        << "without a tray the window shows at start";
    const auto click = [&](QPoint at) {
        xdotool({u"windowactivate"_s, u"--sync"_s, main->id});
        xdotool({u"mousemove"_s, u"--sync"_s, u"--window"_s, main->id, QString::number(at.x()),
                 QString::number(at.y())});
        xdotool({u"click"_s, u"1"_s});
    };
    // A click whose answer shows in `region` of the window: true once it has changed there and come to
    // rest.
    const auto clickShowing = [&](QPoint at, const QRect& region) {
        const std::optional<QImage> before = test::captureWhen(*main, test::drawn);
        click(at);
        return before && test::captureWhen(
                             *main, [&](const QImage& shot) { return !test::alike(shot, *before, region); });
    };
    // Answers a file dialog once it is drawn: the whole name field replaced by `path`, then Return until
    // it closes. The field's completion list, a window of its own, follows the typing as the dialog reads
    // the folder: Return waits until the screen has come to rest after the typing (a list still showing
    // an earlier prefix would put its pick in the field), and the Return that only closes the list is
    // followed by another once that list has gone.
    const Window screen{{}, {}};
    const auto answerDialog = [&](const QString& title, const QString& path) {
        std::optional<Window> dialog;
        if (!waitFor([&] { return (dialog = windowNamed(title)).has_value(); })) return false;
        if (!test::captureWhen(*dialog, test::drawn)) return false;
        xdotool({u"windowactivate"_s, u"--sync"_s, dialog->id});
        typeKeys({u"key"_s, u"--clearmodifiers"_s, u"ctrl+a"_s});
        typeKeys({u"type"_s, u"--delay"_s, u"15"_s, path});
        for (int i = 0; i < 3 && windowNamed(title); ++i) {
            if (!test::captureWhen(screen, test::drawn)) break;
            const std::size_t shown = windowsOf(app.pid()).size();
            typeKeys({u"key"_s, u"Return"_s});
            waitFor([&] { return !windowNamed(title) || windowsOf(app.pid()).size() != shown; });
        }
        if (windowNamed(title)) keepScreenshot(capture(screen), u"app-dialog-left-open"_s);
        return !windowNamed(title).has_value();
    };

    ASSERT_TRUE(test::captureWhen(*main, test::drawn));
    ASSERT_TRUE(xdotool({u"windowactivate"_s, u"--sync"_s, main->id}));
    ASSERT_TRUE(openPane(*main, layout, layout.transcribe));
    // Each file through the dialog that a click anywhere in the drop zone opens.
    const QStringList files{wav, mp3, video};
    for (qsizetype i = 0; i < files.size(); ++i) {
        TranscribeLayout pane(saved);
        click(pane.centre(pane.named(u"Drop audio or video here"_s)));
        ASSERT_TRUE(answerDialog(u"Choose audio or video to transcribe"_s, files[i]))
            << files[i].toStdString();
        ASSERT_TRUE(waitFor(
            [&] {
                const auto list = jsonFile(saved);
                return list && list->is_array() && list->size() == std::size_t(i + 1);
            },
            120000))
            << app.log().constData();
    }
    // A file past the longest (10 MB of noise said to be at 100 Hz: nearly 14 hours) is refused before it
    // is decoded, and the failure toast says why; the list keeps its three.
    const QString tooLong = media.filePath(u"fourteen-hours.wav"_s);
    ASSERT_TRUE(test::writeAll(tooLong, test::pcmWav(100, 5'000'000)));
    {
        TranscribeLayout pane(saved);
        click(pane.centre(pane.named(u"Drop audio or video here"_s)));
        ASSERT_TRUE(answerDialog(u"Choose audio or video to transcribe"_s, tooLong));
        ASSERT_TRUE(app.logged("file: decoding failed: Couldn't read audio file: it's longer than 10 hours, "
                               "the longest a file can be"))
            << app.log().constData();
        const std::optional<QImage> toast = test::captureWhen(*main, test::drawn);
        ASSERT_TRUE(toast);
        keepScreenshot(*toast, u"app-transcribe-too-long"_s);
    }

    const std::optional<QImage> listed = test::captureWhen(*main, test::drawn);
    ASSERT_TRUE(listed);
    keepScreenshot(*listed, u"app-transcribe-pane"_s);

    // Newest first: the video, the MP3, the WAV; each holds what the runtime hears in its file.
    TranscribeLayout pane(saved);
    const auto& items = pane.state->transcripts().items();
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString& file = files[qsizetype(2 - i)];
        EXPECT_EQ(items[i].name, QFileInfo(file).fileName());
        EXPECT_TRUE(items[i].done);
        EXPECT_EQ(items[i].language, u"English"_s);
        EXPECT_GT(items[i].durationSec, 2.0);
        EXPECT_FALSE(items[i].text.isEmpty());
        EXPECT_EQ(items[i].text, runtimeText(file)) << file.toStdString();
    }

    // The video's transcript, opened, exported in each format to where the save dialog is told.
    const QString text = items[0].text;
    const QPoint newest = pane.row(0);
    pane.click(pane.named(u"speech.mp4"_s));
    ASSERT_TRUE(clickShowing(newest, pane.rectOf(pane.named(u"Export"_s)))) << "the transcript opens";
    keepScreenshot(capture(*main), u"app-transcribe-open"_s);
    QDir exports(media.filePath(u"exports"_s));
    ASSERT_TRUE(exports.mkpath(u"."_s));
    struct Export {
        QString format, file;
    };
    for (const Export& e : {Export{u"Text"_s, u"speech.txt"_s}, Export{u"Markdown"_s, u"speech.md"_s},
                            Export{u"PDF"_s, u"speech.pdf"_s}}) {
        QWidget* exportButton = pane.named(u"Export"_s);
        pane.click(exportButton);
        QWidget* row = nullptr;
        for (QAbstractButton* button : pane.window->findChildren<QAbstractButton*>())
            if (button->text() == e.format && button->isVisible()) row = button;
        ASSERT_TRUE(row) << e.format.toStdString();
        const QRect rowRect = pane.rectOf(row);
        pane.click(exportButton); // the layout's own menu closes again
        ASSERT_TRUE(clickShowing(pane.centre(exportButton), rowRect)) << "the Export menu opens";
        click(rowRect.center());
        ASSERT_TRUE(answerDialog(u"Export transcript"_s, exports.filePath(e.file))) << e.format.toStdString();
        ASSERT_TRUE(waitFor([&] { return QFile::exists(exports.filePath(e.file)); }, 20000))
            << e.format.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(test::readAll(exports.filePath(u"speech.txt"_s))), text);
    EXPECT_EQ(QString::fromUtf8(test::readAll(exports.filePath(u"speech.md"_s))),
              u"# speech\n\n"_s + text + u"\n"_s);
    EXPECT_EQ(output(u"pdftotext"_s, {exports.filePath(u"speech.pdf"_s), u"-"_s}).simplified(),
              QString(u"speech "_s + text).simplified());
}

// The feedback window from the tray menu, its message sent to a backend that refuses it: the screen
// shows the failure's sentence on one line beside the button, and the typed message still in place.
TEST(AppSessionTest, FeedbackRefusedByTheBackendSaysSoOnOneLineBesideTheButton) {
    test::XSession desktop;
    ASSERT_TRUE(desktop.start({u"--tray"_s}));
    QTemporaryDir folder;
    test::BackendServerProcess backend(folder.path(), {u"--status"_s, u"v1/feedback:500"_s});
    // Past the first start, so that the tray offers its menu.
    test::writeReturningUser(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    QProcessEnvironment backendUrl;
    backendUrl.insert(u"QUORVEL_BACKEND_URL"_s, backend.url().toString());
    RunningApp app(QStringLiteral(QV_APP), backendUrl);
    ASSERT_TRUE(app.logged("start-up: done")) << app.log().constData();
    const std::optional<Tray> tray = Tray::of(app);
    ASSERT_TRUE(tray) << "tray icon on screen";

    ASSERT_TRUE(tray->choose({u"Up"_s, u"Up"_s, u"Return"_s}));
    std::optional<Window> window;
    ASSERT_TRUE(waitFor([&] { return (window = windowNamed(u"Send feedback"_s)).has_value(); }))
        << "the menu's Send feedback entry shows the feedback window";
    // Into the message box (the form's middle), then the send button at the bottom right.
    test::clickAt(*window, QPoint(window->rect.width() / 2, 200));
    ASSERT_TRUE(typeKeys({u"type"_s, u"--delay"_s, u"30"_s, u"The pill hid my cursor."_s}));
    const QPoint send(window->rect.width() - 24 - 30, window->rect.height() - 22 - 17);
    test::clickAt(*window, send);
    const QColor failure = Theme::bad;
    const QFont font = Fonts::font(FontFamily::interface, 12, FontWeight::semibold, 0.2);
    const QRect row(0, window->rect.height() - 80, send.x() - 30, 80);
    QImage shown;
    ASSERT_TRUE(waitFor(
        [&] {
            return test::drawnLines(shown = capture(*window), row, failure,
                                    QFontMetricsF(font).lineSpacing()) > 0;
        },
        15000))
        << "no failure line shown; the backend saw " << backend.takeRequests().join(u", "_s).toStdString();
    keepScreenshot(shown, u"app-feedback-refused"_s);
    EXPECT_EQ(test::drawnLines(shown, row, failure, QFontMetricsF(font).lineSpacing()), 1);
    EXPECT_TRUE(backend.takeRequests().join(u'\n').contains(u"/v1/feedback"_s));
}

} // namespace
} // namespace quorvel
