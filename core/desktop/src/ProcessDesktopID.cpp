/*
 * Works out the desktop-file id under which a process was launched, from text the caller has
 * already read. launchedAs() prefers the launch variables in the process environment and falls
 * back on the systemd unit named in its control groups: unitOfCgroups() picks the unit and
 * ofUnit() takes the id out of its name. Both routes end in isDesktopID(), so a malformed name
 * yields nothing. isSessionProcess() uses the same path parsing for another question, whether the
 * process sits in session.slice.
 */
#include "quorvel/core/desktop/ProcessDesktopID.h"

#include <QList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvel {
namespace {

// systemd writes a byte outside its unit-name alphabet as \xNN; anything else after a backslash is
// no name it made.
std::optional<QString> unescape(const QString& part) {
    // Bytes are gathered first and decoded at the end, since one UTF-8 character can span several
    // escapes.
    QByteArray bytes;
    const QByteArray raw = part.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            bytes += raw[i];
            continue;
        }
        // A full escape takes four bytes, so \x2d at the very end is still accepted and becomes
        // '-', while a cut-off \x2 is refused.
        if (i + 3 >= raw.size() || raw[i + 1] != 'x') return std::nullopt;
        bool ok = false;
        const int value = raw.mid(i + 2, 2).toInt(&ok, 16);
        if (!ok) return std::nullopt;
        bytes += char(value);
        i += 3;
    }
    return QString::fromUtf8(bytes);
}

// A desktop-file id as desktop entries are named: ASCII letters, digits, '.', '_' and '-' (its dashes
// included, once unescaped), not starting with '.' or '-'.
bool isDesktopID(const QString& id) {
    if (id.isEmpty() || id.startsWith(u'.') || id.startsWith(u'-')) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == u'.' || c == u'_' || c == u'-';
    });
}

// A launcher's name: letters and digits only, so that a dotted id is never taken for one.
bool isLauncher(const QString& word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(),
                                          [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; });
}

// The control-group path of the unified hierarchy, else of the name=systemd one.
QString cgroupPath(const QByteArray& cgroups) {
    QString unified, systemd;
    for (const QByteArray& line : cgroups.split('\n')) {
        // hierarchy-ID:controllers:path
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0) continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        if (line.left(first) == "0" && controllers.isEmpty()) unified = path;
        if (controllers == "name=systemd") systemd = path;
    }
    // On a hybrid setup the unified line can be a bare "0::/" while the real path is in the
    // name=systemd line.
    return !unified.isEmpty() && unified != u"/"_s ? unified : systemd;
}

// The parts of the path below the user manager's unit (user@UID.service); none outside it.
std::optional<QStringList> belowUserManager(const QString& path) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // A process in the manager's own group gives an empty list, which differs from nothing: it
        // is inside, with no unit below.
        if (parts[i].startsWith(u"user@"_s) && parts[i].endsWith(u".service"_s)) return parts.mid(i + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> ProcessDesktopID::ofUnit(const QString& unit) {
    QString name = unit;
    QList<QString> parts;
    if (name.endsWith(u".service"_s)) {
        name.chop(8);
        name = name.section(u'@', 0, 0); // an instance's random part
        parts = name.split(u'-');
        // app-<id> or app-<launcher>-<id>
        if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    } else if (name.endsWith(u".scope"_s)) {
        name.chop(6);
        if (name.contains(u'@')) return std::nullopt;
        // app-gnome-firefox\x2desr-1234.scope splits into four parts; dropping 1234 leaves the
        // launcher gnome and the id, still escaped.
        parts = name.split(u'-');
        // app-<id>-<random> or app-<launcher>-<id>-<random>
        if (parts.size() < 3 || parts.size() > 4 || parts.back().isEmpty()) return std::nullopt;
        parts.removeLast();
    } else {
        return std::nullopt;
    }
    if (parts.front() != u"app"_s) return std::nullopt;
    if (parts.size() == 3 && !isLauncher(parts[1])) return std::nullopt;
    // Unescaped only after the split, because a dash inside the id is written \x2d to keep it from
    // being a separator.
    const std::optional<QString> id = unescape(parts.back());
    if (!id || !isDesktopID(*id)) return std::nullopt;
    return id;
}

QString ProcessDesktopID::unitOfCgroups(const QByteArray& cgroups) {
    const QString path = cgroupPath(cgroups);
    if (const auto below = belowUserManager(path)) {
        for (const QString& part : *below) {
            // Slices group units, so app.slice/app-foo-12.scope gives the scope. The first part
            // that is no slice wins, and groups a unit makes below itself are ignored.
            if (!part.endsWith(u".slice"_s)) return part;
        }
        return {};
    }
    return path.section(u'/', -1);
}

bool ProcessDesktopID::isSessionProcess(const QByteArray& cgroups) {
    const auto below = belowUserManager(cgroupPath(cgroups));
    return below && !below->isEmpty() && below->front() == u"session.slice"_s;
}

std::optional<QString> ProcessDesktopID::ofLaunchEnvironment(const QByteArray& environment, qint64 pid) {
    std::optional<QString> file;
    std::optional<QByteArray> launchedPid;
    for (const QByteArray& entry : environment.split('\0')) {
        if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE="))
            file = QString::fromUtf8(entry.mid(int(sizeof("GIO_LAUNCHED_DESKTOP_FILE=")) - 1));
        else if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE_PID="))
            launchedPid = entry.mid(int(sizeof("GIO_LAUNCHED_DESKTOP_FILE_PID=")) - 1);
    }
    // Child processes inherit the environment, so the variables count only when the pid recorded
    // at launch is this process's own. Text that is no number reads as 0 and matches no real pid.
    if (!file || file->isEmpty() || !launchedPid || launchedPid->toLongLong() != pid) return std::nullopt;
    const QString id = ofDesktopFilePath(*file);
    return isDesktopID(id) ? std::optional(id) : std::nullopt;
}

std::optional<QString> ProcessDesktopID::launchedAs(const QByteArray& cgroups,
                                                    const std::optional<QByteArray>& environment,
                                                    qint64 pid) {
    if (environment) {
        if (auto id = ofLaunchEnvironment(*environment, pid)) return id;
    }
    return ofUnit(unitOfCgroups(cgroups));
}

QString ProcessDesktopID::ofDesktopFilePath(const QString& path) {
    QString id = path;
    const qsizetype folder = id.lastIndexOf(u"/applications/"_s);
    // 14 is the length of "/applications/". What follows keeps its subfolders, joined by dashes:
    // .../applications/kde4/kate.desktop gives kde4-kate. Without such a folder the bare file name
    // is used.
    id = folder >= 0 ? id.mid(folder + 14) : id.section(u'/', -1);
    if (id.endsWith(u".desktop"_s)) id.chop(8);
    id.replace(u'/', u'-');
    return id;
}

} // namespace quorvel
