#include "quorvel/app/RunApplication.h"

#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/app/SingleInstance.h"
#include "quorvel/core/base/InstanceLock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/platform/session/QtPlatformChoice.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <vector>

namespace quorvel {

int runApplication(int argc, char** argv, SystemServicesOptions options) {
    // Qt aborts when the display it picks cannot be opened; the platform is chosen here instead, where a
    // missing one can be named.
    const session::QtPlatformChoice platform =
        session::chooseQtPlatform(QProcessEnvironment::systemEnvironment(), session::probeDisplayOffer());
    if (platform.platform.isEmpty()) {
        std::fprintf(stderr, "quorvel: %s\n", qPrintable(platform.error));
        return 2;
    }
    if (!platform.note.isEmpty()) std::fprintf(stderr, "quorvel: %s\n", qPrintable(platform.note));
    // The session's choice goes to Qt as an argument, so that programs started from here choose their own.
    QByteArray chosen = platform.platform.toLocal8Bit();
    std::vector<char*> arguments(argv, argv + argc);
    char platformOption[] = "-platform";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        arguments.insert(arguments.begin() + 1, {platformOption, chosen.data()});
    arguments.push_back(nullptr);
    int count = int(arguments.size()) - 1;

    QApplication app(count, arguments.data());
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    // A tray application: closing its last window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::secondary) return 0;
    // qv-dictate, or an instance on no session bus, holds the application's stores and keys.
    InstanceLock lock(QStringLiteral("quorvel"));
    if (!lock.acquire()) {
        std::fprintf(stderr, "quorvel: %s\n", qUtf8Printable(lock.refusal()));
        return 1;
    }

    QuitSignals quitSignals;
    Fonts::load();
    AppState& state = AppState::shared();
    AppDelegate delegate(state, std::move(options));
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::bringMainWindowForward);
    delegate.launch();
    execThenExit();
}

} // namespace quorvel
