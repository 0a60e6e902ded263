// The windowed application: one instance per user, quitting only from its menu (or on SIGTERM, SIGINT
// and SIGHUP), with every pending save written on the way out.
#include "quorvel/app/AppDelegate.h"
#include "quorvel/app/QuitSignals.h"
#include "quorvel/app/SingleInstance.h"
#include "quorvel/core/base/InstanceLock.h"
#include "quorvel/core/state/AppState.h"
#include "quorvel/kit/Fonts.h"

#include <QApplication>

#include <cstdio>

namespace {

// Qt aborts when its platform cannot open a display; say what is missing instead.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "quorvel: no display to show the application on (neither DISPLAY nor WAYLAND_DISPLAY "
                     "is set); start it from a desktop session\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QV_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    // A tray application: closing its last window leaves it running.
    QApplication::setQuitOnLastWindowClosed(false);

    quorvel::SingleInstance instance;
    if (instance.claim() == quorvel::SingleInstance::Role::secondary) return 0;
    // qv-dictate, or an instance on no session bus, holds the application's stores and keys.
    quorvel::InstanceLock lock(QStringLiteral("quorvel"));
    if (!lock.acquire()) {
        std::fprintf(stderr, "quorvel: %s\n", qUtf8Printable(lock.refusal()));
        return 1;
    }

    quorvel::QuitSignals quitSignals;
    quorvel::Fonts::load();
    quorvel::AppState& state = quorvel::AppState::shared();
    quorvel::AppDelegate delegate(state);
    QObject::connect(&instance, &quorvel::SingleInstance::activationRequested, &delegate,
                     &quorvel::AppDelegate::bringMainWindowForward);
    delegate.launch();
    return QApplication::exec();
}
