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
    // The unit a process runs in, from its /proc/PID/cgroup: the last part of the unified hierarchy's
    // path, else of the name=systemd one; "" when neither is there.
    static QString unitOfCgroups(const QByteArray& cgroups);
    // GIO_LAUNCHED_DESKTOP_FILE from a process's environment (NUL-separated, as /proc/PID/environ),
    // as an id. Children inherit the variable from the program that was launched, so it counts only
    // where GIO_LAUNCHED_DESKTOP_FILE_PID, when set, names this process.
    static std::optional<QString> ofLaunchEnvironment(const QByteArray& environment, qint64 pid);
    // A desktop file's id from its path: its path below the last "applications" folder, '/' as '-',
    // without ".desktop" (the file name alone where no such folder is on the path).
    static QString ofDesktopFilePath(const QString& path);
};

} // namespace quorvel
