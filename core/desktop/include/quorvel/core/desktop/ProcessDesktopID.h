// What a process's own records say of the desktop entry it was started from: the systemd unit the
// desktop put it in, and the variable GLib's launchers set. Pure parsing; the caller reads /proc.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

class ProcessDesktopID {
public:
    // The desktop-file id an app unit's name carries, by systemd's naming for desktop applications:
    // app[-<launcher>]-<id>[@<random>].service and app[-<launcher>]-<id>-<random>.scope, the id's own
    // dashes escaped as \x2d (Flatpak's app-flatpak-<id>-<n>.scope among them); none for any other unit.
    static std::optional<QString> ofUnit(const QString& unit);
    // The user unit a process runs in, from its /proc/PID/cgroup (the unified hierarchy's path, else
    // the name=systemd one): the first part below user@UID.service that is not a slice, as systemd
    // names a process's user unit (a unit may put its processes in groups of its own below it, as
    // Konsole does); outside the user's manager, the path's last part; "" where there is none.
    static QString unitOfCgroups(const QByteArray& cgroups);
    // Whether the process runs in the user manager's session.slice: the processes essential to the
    // graphical session (GNOME Shell, KDE Plasma's shell and KWin), no application.
    static bool isSessionProcess(const QByteArray& cgroups);
    // GIO_LAUNCHED_DESKTOP_FILE from a process's environment (NUL-separated, as /proc/PID/environ),
    // as an id, where GIO_LAUNCHED_DESKTOP_FILE_PID names this very process: the program it was
    // launched as. Its children inherit both, and are no such program.
    static std::optional<QString> ofLaunchEnvironment(const QByteArray& environment, qint64 pid);
    // The desktop-file id a process was started as, by what it carries itself: GLib's launch variable
    // where it names this very process, else the app unit the desktop started it in. An application
    // another one launched through GLib runs in the launcher's unit and carries the variable; a
    // program started from a terminal runs in the terminal's unit and carries neither. `environment`:
    // none where it is not ours to read.
    static std::optional<QString> launchedAs(const QByteArray& cgroups,
                                             const std::optional<QByteArray>& environment, qint64 pid);
    // A desktop file's id from its path: its path below the last "applications" folder, '/' as '-',
    // without ".desktop" (the file name alone where no such folder is on the path).
    static QString ofDesktopFilePath(const QString& path);
};

} // namespace quorvel
