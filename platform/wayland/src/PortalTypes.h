// The D-Bus structures of the portals that Qt does not know: a shortcut, (sa{sv}).
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace quorvel::wayland {

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Registers the types with Qt's D-Bus marshalling; safe to call more than once.
void registerPortalTypes();
// The shortcuts in a result or an argument (which arrive as a QDBusArgument).
PortalShortcuts portalShortcuts(const QVariant& value);

} // namespace quorvel::wayland

Q_DECLARE_METATYPE(quorvel::wayland::PortalShortcut)
Q_DECLARE_METATYPE(quorvel::wayland::PortalShortcuts)
