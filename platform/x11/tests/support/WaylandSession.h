// A private Wayland desktop for a test process (scripts/testenv/wayland-session: sway on its headless
// backend, with a seat): started on demand, stopped when the object goes or the process dies.
// start() puts WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK (for swaymsg) into this process's
// environment, so Wayland clients started afterwards, in this process or as children, reach it; with
// `options` such as {"--outputs", "2"} or {"--scale", "2"}. QT_QPA_PLATFORM is left alone unless
// `qtOnWayland`: a QGuiApplication must be created after start() to run on the compositor.
#pragma once

#include "ScriptSession.h"

namespace quorvel::test {

class WaylandSession : public ScriptSession {
public:
    WaylandSession() : ScriptSession(scriptPath(), QStringLiteral("QV_WAYLAND_SESSION")) {}

    bool start(const QStringList& options = {}, bool qtOnWayland = false) {
        if (!ScriptSession::start(options, false)) return false;
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SWAYSOCK"})
            qputenv(name, value(QString::fromLatin1(name)).toUtf8());
        if (qtOnWayland) qputenv("QT_QPA_PLATFORM", "wayland");
        return true;
    }

    // Runs a sway IPC command (e.g. "[app_id=x] focus") and tells whether sway carried it out.
    bool command(const QString& swayCommand) const {
        QProcess swaymsg;
        swaymsg.start(QStringLiteral("swaymsg"),
                      {QStringLiteral("-s"), value(QStringLiteral("SWAYSOCK")), swayCommand});
        return swaymsg.waitForFinished(10000) && swaymsg.exitCode() == 0;
    }

    static QString scriptPath() { return QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/wayland-session"); }
};

} // namespace quorvel::test
