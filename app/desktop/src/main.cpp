// The windowed application: one instance per user, quitting only from its menu (or on SIGTERM, SIGINT
// and SIGHUP), with every pending save written on the way out.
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

int main(int argc, char** argv) {
    // Qt aborts when the display it picks cannot be opened; the platform is chosen here instead, where a
    // missing one can be named.
    const quorvel::session::QtPlatformChoice platform = quorvel::session::chooseQtPlatform(
        QProcessEnvironment::systemEnvironment(), quorvel::session::probeDisplayOffer());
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
