// Driving the application as a user starts it, from a test process that runs its own X desktop and
// sound server (its windows and screenshots as DesktopWindows.h reads them): the data folder as the
// downloads leave it, the application started by scripts/run-app, an xterm to dictate into and a take
// spoken into the virtual microphone while the push-to-talk key is held.
#pragma once

#include "AppProcess.h"
#include "CoreTestSupport.h"
#include "DesktopWindows.h"
#include "LmFixtures.h"
#include "PulseTestSession.h"
#include "WaitUntil.h"
#include "XSession.h"
#include "quorvel/core/base/ModelPaths.h"
#include "quorvel/core/models/TierManifest.h"
#include "quorvel/core/speech/ParakeetTranscriber.h"
#include "quorvel/core/speech/SpeechModelDownloader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/prctl.h>
#include <vector>

namespace quorvel::test {

using namespace Qt::StringLiterals;

inline std::optional<nlohmann::json> jsonFile(const QString& path) {
    auto value = nlohmann::json::parse(test::readAll(path).toStdString(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// What installModels() puts in place beside the speech model.
enum class TierInPlace { flash, none };

// The data folder as the first use of the application would leave it after both downloads: the speech
// model with the download's record, and the polish tier "flash" (or no tier, as before its download); the
// first-start flow finished.
inline void installModels(TierInPlace tier = TierInPlace::flash) {
    const QString speech = ParakeetTranscriber::defaultBundleDir();
    QDir(speech).removeRecursively(); // an earlier test of the same process put them there
    QDir(ModelPaths::llm()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(speech));
    for (const QString& name : {u"config.json"_s, u"model.safetensors"_s})
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QV_ASR_TEST_DATA "/models/mixed/") + name, speech + u'/' + name));
    ASSERT_EQ(SpeechModelDownloader::writeRecord(speech, SpeechModelSource::builtIn()), std::nullopt);
    ASSERT_TRUE(SpeechModelDownloader().isInstalled(speech));
    writeReturningUser(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (tier == TierInPlace::none) return;
    ASSERT_TRUE(test::copyLmFixture("qwen3-f32", ModelPaths::llm() + u"/flash"_s));
    ASSERT_TRUE(TierManifest::upsert(u"flash"_s, u"Flash"_s, u"1"_s, std::nullopt));
}

// The application, started as `make run` ends: scripts/run-app with the desktop's variables (and any a
// test adds), its standard error kept as the log the test reads.
class RunningApp {
public:
    explicit RunningApp(const QString& program = QStringLiteral(QV_APP),
                        const QProcessEnvironment& extra = QProcessEnvironment()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.remove(u"QT_QPA_PLATFORM"_s); // a desktop session names no platform; Qt finds the display
        // and has a runtime folder of its own.
        QFile::setPermissions(runtime_.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime_.path());
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_.start(QStringLiteral(QV_SOURCE_DIR "/scripts/run-app"), {program});
    }
    ~RunningApp() {
        process_.kill();
        process_.waitForFinished();
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool logged(const char* text, int ms = 30000) { return loggedTimes(text, 1, ms); }
    // True once `text` stands `times` times in the log (a second take's line, say).
    bool loggedTimes(const char* text, qsizetype times, int ms = 30000) {
        return waitFor(
                   [&] {
                       process_.waitForReadyRead(20);
                       log_ += process_.readAllStandardError();
                       return log_.count(text) >= times || process_.state() == QProcess::NotRunning;
                   },
                   ms) &&
               log_.count(text) >= times;
    }
    const QByteArray& log() {
        log_ += process_.readAllStandardError();
        return log_;
    }
    QProcess& process() { return process_; }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QByteArray log_;
};

// The tray icon of a running application, at the top right where trayer sits, and its menu.
struct Tray {
    RunningApp& app;
    Window icon;

    // The icon, once the application has put it in the tray.
    static std::optional<Tray> of(RunningApp& app) {
        std::optional<Window> icon;
        if (!waitFor([&] {
                for (const Window& w : windowsOf(app.pid()))
                    if (w.rect.top() < 40 && w.rect.left() > 1000) icon = w;
                return icon.has_value();
            }))
            return std::nullopt;
        return Tray{app, *icon};
    }
    // A click on the icon opens the menu; `keys` then pick an item. From the menu's bottom: Quit, Send
    // feedback, Settings, Open.
    bool choose(const QStringList& keys) const { return chooseFromTrayMenu(app.pid(), icon, keys); }
    // The main window, from the menu's Open entry, once it is drawn.
    std::optional<Window> openMainWindow() const {
        std::optional<Window> main;
        if (!choose({u"Up"_s, u"Up"_s, u"Up"_s, u"Up"_s, u"Return"_s})) return std::nullopt;
        if (!waitFor([&] { return (main = windowNamed(u"quorvel"_s)).has_value(); })) return std::nullopt;
        if (!captureWhen(*main, drawn)) return std::nullopt;
        return main;
    }
};

// What a take needs: a private X desktop with a tray host, a private sound server whose microphone
// hears espeak-ng, and the models in the data folder.
struct TakeDesktop {
    XSession desktop;
    std::optional<PulseTestSession> sound;

    // False, the failure reported, when a step fails.
    bool start(TierInPlace tier = TierInPlace::flash) {
        if (!desktop.start({u"--tray"_s})) return false;
        sound.emplace();
        if (!sound->ok()) return false;
        installModels(tier);
        return !::testing::Test::HasFatalFailure();
    }
};

// An xterm titled "Notes" given the focus, its input written to `typed` as it arrives. xterm has no key
// that pastes the clipboard out of the box; it gets the one other terminals have (Ctrl+Shift+V).
inline std::optional<Window> startNotes(QProcess& xterm, const QString& typed) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    xterm.setProcessEnvironment(env);
    xterm.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xterm.start(u"xterm"_s, {u"-xrm"_s,
                             u"XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                             u"insert-selection(CLIPBOARD)"_s,
                             u"-T"_s, u"Notes"_s, u"-e"_s, u"sh"_s, u"-c"_s,
                             u"stty -icanon -echo; exec cat > \"$0\""_s, typed});
    std::optional<Window> notes;
    if (!waitFor([&] { return (notes = windowNamed(u"Notes"_s)) && QFile::exists(typed); }))
        return std::nullopt;
    if (!xdotool({u"windowactivate"_s, u"--sync"_s, notes->id})) return std::nullopt;
    return notes;
}

// Whether the application records: its stream from the microphone is on the sound server.
inline bool recording(PulseTestSession& sound, RunningApp& app) {
    return sound.pactl({u"list"_s, u"source-outputs"_s})
        .contains(u"application.process.id = \"%1\""_s.arg(app.pid()));
}

// A take: right Ctrl held while espeak-ng says `sentence` into the microphone, once the application
// records. False when it never starts recording or the speech cannot play.
inline bool speakTake(PulseTestSession& sound, RunningApp& app, const QString& sentence) {
    const auto recording = [&] { return test::recording(sound, app); };
    if (!xdotool({u"keydown"_s, u"Control_R"_s})) return false;
    const bool spoke = waitFor(recording) &&
                       QProcess::execute(QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/pulse-session"),
                                         {u"speak"_s, sentence}) == 0;
    return xdotool({u"keyup"_s, u"Control_R"_s}) && spoke;
}

} // namespace quorvel::test
