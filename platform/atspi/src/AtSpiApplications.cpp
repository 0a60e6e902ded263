#include "AtSpiApplications.h"

#include "quorvel/core/desktop/ProcessDesktopID.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvel::atspi {
namespace {

constexpr qsizetype maxKnownApplications = 256;
constexpr int sessionCallTimeoutMs = 250;

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(name)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(1 << 20);
}

// Another user's process may carry anything in its environment, and is not ours to read.
bool isOurs(qint64 pid) {
    struct stat status {};
    return ::stat(u"/proc/%1"_s.arg(pid).toLocal8Bit().constData(), &status) == 0 &&
           status.st_uid == ::geteuid();
}

} // namespace

ApplicationIdentities::ApplicationIdentities(QStringList desktopFolders)
    : entries_(std::move(desktopFolders)) {}

std::optional<QString> ApplicationIdentities::ownedBusName(qint64 pid) {
    QDBusConnection session = QDBusConnection::sessionBus();
    const QDBusMessage names =
        session.call(QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                    u"org.freedesktop.DBus"_s, u"ListNames"_s),
                     QDBus::Block, sessionCallTimeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.signature() != u"as"_s) return std::nullopt;
    QStringList candidates = names.arguments().front().toStringList();
    candidates.sort(); // the same pick whatever order the bus lists them in
    for (const QString& name : std::as_const(candidates)) {
        // Only names that are installed applications' ids: a program owns other names as well.
        if (name.startsWith(u':') || !entries_.byID(name)) continue;
        if (atspi::processIDOn(session, name) == pid) return name;
    }
    return std::nullopt;
}

std::optional<QString> ApplicationIdentities::launchedAs(qint64 pid, const QByteArray& cgroups) {
    const std::optional<QByteArray> environment =
        isOurs(pid) ? std::optional(procFile(pid, "environ")) : std::nullopt;
    if (auto id = ProcessDesktopID::launchedAs(cgroups, environment, pid)) return id;
    return ownedBusName(pid);
}

std::optional<ApplicationIdentity> ApplicationIdentities::of(Bus& bus, const Ref& object) {
    const QString& service = object.service;
    if (const auto it = known_.constFind(service); it != known_.constEnd()) return *it;
    const std::optional<qint64> pid = bus.processID(service);
    if (!pid) return std::nullopt;
    ApplicationIdentity identity;
    // The root where the program keeps it (GTK 4 has a path of its own).
    const std::optional<Ref> root = bus.application(object);
    if (!root || root->service != service) return std::nullopt; // it does not answer
    identity.root = *root;
    const std::optional<QString> toolkit = bus.toolkitName(identity.root);
    const std::optional<QString> toolkitName = bus.name(identity.root);
    if (!toolkit && !toolkitName) return std::nullopt;
    // GNOME Shell's own objects say so; KDE Plasma's shell and KWin are Qt programs, known by the slice
    // the graphical session's own processes run in.
    const QByteArray cgroups = procFile(*pid, "cgroup");
    identity.isShell = toolkit.value_or(QString()).compare(u"clutter"_s, Qt::CaseInsensitive) == 0 ||
                       ProcessDesktopID::isSessionProcess(cgroups);
    if (!identity.isShell) {
        const QString appName = toolkitName.value_or(QString());
        const QString executable =
            isOurs(*pid) ? QFileInfo(u"/proc/%1/exe"_s.arg(*pid)).symLinkTarget().section(u'/', -1)
                         : QString();
        const std::optional<QString> launched = launchedAs(*pid, cgroups);
        // As the window class names an application on X11: the toolkit's name for it, or its program.
        const std::optional<DesktopEntries::Entry> entry =
            launched ? entries_.byID(*launched) : entries_.byWindowClass(appName, executable);
        identity.id = launched ? *launched : entry ? entry->id : !appName.isEmpty() ? appName : executable;
        identity.name = entry && !entry->name.isEmpty() ? entry->name
                        : !appName.isEmpty()            ? appName
                                                        : executable;
    }
    if (known_.size() >= maxKnownApplications) known_.clear();
    known_.insert(service, identity);
    return identity;
}

} // namespace quorvel::atspi
