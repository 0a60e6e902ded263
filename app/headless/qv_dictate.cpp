// qv-dictate: the dictation road with the real services and no window. The push-to-talk key records
// (the setting "qv.pushToTalkKey", right Ctrl by default), its release transcribes, polishes and inserts
// into the focused application, Escape cancels; the history and the recording archive are written as by
// the application. With "qv.debugInject" set, the developer hook listens on the session bus.
//
// One line on standard output for each event, never what was said:
//   ready <hotkey status>        the hotkeys are armed (or why not)
//   take <id> started | cancelled | <stage>
//   toast <text>
// It ends on SIGINT or SIGTERM, writing what is still to be saved. It does not start while the
// application or another qv-dictate runs (exit status 1, naming the one running), nor without a display
// to take keys from (exit status 2, naming what is missing).
//
// usage: qv-dictate [--speech-model DIR]   (--help prints it, with no display needed)
#include "quorvel/core/base/InstanceLock.h"
#include "quorvel/core/desktop/HotkeyManager.h"
#include "quorvel/core/desktop/PermissionsMonitor.h"
#include "quorvel/core/dictation/DictationCoordinator.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/platform/session/QtPlatformArguments.h"
#include "quorvel/road/SystemServices.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvel;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

const char usage[] = "usage: qv-dictate [--speech-model DIR]\n"
                     "  --speech-model DIR  a speech model folder in the runtime's layout, loaded as it is\n";

void say(const QString& line) {
    std::fputs(qUtf8Printable(line + u'\n'), stdout);
    std::fflush(stdout);
}

const char* stageName(DictationStage stage) {
    switch (stage) {
    case DictationStage::transcribing:
        return "transcribing";
    case DictationStage::warming:
        return "warming";
    case DictationStage::polishing:
        return "polishing";
    case DictationStage::done:
        return "done";
    case DictationStage::failed:
        return "failed";
    }
    return "?";
}

const char* statusName(HotkeyManager::Status status) {
    switch (status) {
    case HotkeyManager::Status::active:
        return "active";
    case HotkeyManager::Status::needsPermission:
        return "needs-permission";
    case HotkeyManager::Status::inactive:
        return "inactive";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    // Before the application object, which needs a display.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        // A speech model's folder may have any name.
        const bool folder = std::strcmp(argv[i - 1], "--speech-model") == 0;
        if (help && !folder) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    session::QtPlatformArguments platform("qv-dictate", argc, argv);
    if (!platform.usable()) return 2;
    QGuiApplication app(platform.argc(), platform.argv());
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SystemServicesOptions options;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--speech-model"_s && i + 1 < arguments.size()) {
            options.speechModelFolder = arguments[++i];
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }

    // The application, or another qv-dictate, would react to the same key and write the same stores.
    InstanceLock lock(u"qv-dictate"_s);
    if (!lock.acquire()) {
        std::fprintf(stderr, "qv-dictate: %s\n", qUtf8Printable(lock.refusal()));
        return 1;
    }

    if (::pipe(signalPipe) != 0) return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    AppState& state = AppState::shared();
    QObject::connect(&state, &AppState::toastChanged, [&state] {
        if (state.toast()) say(u"toast "_s + *state.toast());
    });

    SystemServices services(state, state.vocabulary(), options);
    DictationCoordinator& dictation = services.dictation();
    dictation.setState(&state);
    dictation.onStage = [](TakeId take, DictationStage stage) {
        say(u"take %1 %2"_s.arg(take).arg(QLatin1StringView(stageName(stage))));
    };

    // No pill: the keys drive the coordinator directly.
    TakeId current = 0;
    HotkeyManager& hotkeys = services.hotkeys();
    hotkeys.onStart = [&] {
        current = nextTakeId();
        say(u"take %1 started"_s.arg(current));
        dictation.start(current);
    };
    hotkeys.onFinish = [&] { dictation.finish(); };
    hotkeys.onCancel = [&] {
        if (!dictation.isCapturing()) return;
        say(u"take %1 cancelled"_s.arg(current));
        dictation.cancel();
    };
    services.applyHotkeyConfig(state.pushToTalkKey(), state.lockKey(), state.lockKeyEnabled());
    services.bootstrap();
    services.permissions().subscribe(
        &app, [&hotkeys](const PermissionsMonitor::PermissionSet&) { hotkeys.refreshPermissionStatus(); });
    dictation.installDebugInjectionIfEnabled();

    // A release the key source lost would leave a held take recording: look once a second.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&hotkeys] {
        if (hotkeys.recordingActive() && !hotkeys.isLocked()) hotkeys.endTakeIfKeyReleased();
    });
    watchdog.start(1000);

    say(u"ready "_s + QLatin1StringView(statusName(hotkeys.status())));
    const int status = QCoreApplication::exec();
    state.flush();
    return status;
}
