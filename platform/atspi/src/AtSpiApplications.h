// Who a program on the accessibility bus is: its process, and from that the desktop entry it was
// started from. For the frontmost application's worker thread only.
#pragma once

#include "AtSpiBus.h"
#include "quorvel/core/desktop/DesktopEntries.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::atspi {

struct ApplicationIdentity {
    // The desktop shell's own objects (GNOME Shell's overview or window switcher, KDE Plasma's shell):
    // no application.
    bool isShell = false;
    QString id;   // the desktop-file id, else the toolkit's application name, else the executable's
    QString name; // the desktop entry's name, else the toolkit's application name, else the executable's
    Ref root;     // the program's root object
};

class ApplicationIdentities {
public:
    explicit ApplicationIdentities(QStringList desktopFolders);

    // The program of one of its objects, asked once a program and kept while it is on the bus; none
    // while it cannot be told (no process for it, or it does not answer).
    std::optional<ApplicationIdentity> of(Bus& bus, const Ref& object);
    void forget(const QString& service) { known_.remove(service); }
    // A new bus numbers its programs afresh: none of the names known holds.
    void forgetAll() { known_.clear(); }

    // The desktop-file id a process was started as, by what it carries itself: GLib's launch variable
    // where it names this very process (read for a process of this user only), the systemd unit the
    // desktop put it in, else the application id it owns on the session bus.
    std::optional<QString> launchedAs(qint64 pid, const QByteArray& cgroups);

private:
    std::optional<QString> ownedBusName(qint64 pid);

    DesktopEntries entries_;
    QHash<QString, ApplicationIdentity> known_;
};

} // namespace quorvel::atspi
