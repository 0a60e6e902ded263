#include "quorvel/app/RunApplication.h"

#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/app/SingleInstance.h"
#include "quorvel/core/base/InstanceLock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"
#include "quorvel/platform/session/QtPlatformArguments.h"

#include <QApplication>

#include <cstdio>

namespace quorvel {

int runApplication(int argc, char** argv, SystemServicesOptions options) {
    // Qt aborts when the display it picks cannot be opened; the platform is chosen here instead, where a
    // missing one can be named.
    session::QtPlatformArguments arguments("quorvel", argc, argv);
    if (!arguments.usable()) return 2;

    QApplication app(arguments.argc(), arguments.argv());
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
