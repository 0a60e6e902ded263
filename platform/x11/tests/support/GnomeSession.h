// A private GNOME Shell desktop for a test process (scripts/testenv/gnome-session: the shell headless on
// Wayland, on system and session buses of its own, the accessibility bus switched on, a virtual
// keyboard on its seat and the start-up overview closed): started on demand, stopped when the object
// goes or the process dies. start() puts WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS
// into this process's environment, so programs started afterwards reach the shell;
// QDBusConnection::sessionBus() does only if this process had not used it before, and bus() always
// does. environment() holds everything a child needs (GTK and Qt on Wayland, GSettings in memory). With
// `options` such as {"--unsafe-mode"}, where org.gnome.Shell.Introspect answers anyone.
#pragma once

#include "ScriptSession.h"

#include <QDBusConnection>

namespace quorvel::test {

class GnomeSession : public ScriptSession {
public:
    GnomeSession() : ScriptSession(scriptPath(), QStringLiteral("QV_GNOME_SESSION")) {}
    ~GnomeSession() {
        if (!busName_.isEmpty()) QDBusConnection::disconnectFromBus(busName_);
    }

    bool start(const QStringList& options = {}) {
        if (!ScriptSession::start(options, false)) return false;
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            qputenv(name, value(QString::fromLatin1(name)).toUtf8());
        return true;
    }

    // A connection of this object's own to the session's bus.
    QDBusConnection bus() {
        if (busName_.isEmpty())
            busName_ = QStringLiteral("gnome-session-%1").arg(reinterpret_cast<quintptr>(this));
        return QDBusConnection::connectToBus(value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), busName_);
    }

    // Presses each chord in turn on the session's keyboard, as the user would: key names joined by '+',
    // keysym names and alt, ctrl, shift, super (e.g. "alt+Tab", "Escape"). Returns once the shell has
    // taken them.
    bool pressKeys(const QStringList& chords) const {
        QProcess keys;
        keys.setProcessChannelMode(QProcess::ForwardedChannels);
        keys.start(scriptPath(),
                   QStringList{QStringLiteral("keys"), value(QStringLiteral("QV_GNOME_SESSION"))} + chords);
        return keys.waitForFinished(60'000) && keys.exitStatus() == QProcess::NormalExit &&
               keys.exitCode() == 0;
    }

    static QString scriptPath() { return QStringLiteral(QV_SOURCE_DIR "/scripts/testenv/gnome-session"); }

private:
    QString busName_;
};

} // namespace quorvel::test
